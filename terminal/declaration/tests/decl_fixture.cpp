#include "decl_fixture.h"

#include <filesystem>

FakeDeclHost::FakeDeclHost() {
    folder = dir.path().toStdString();
    std::filesystem::create_directories(folder + "/dl");
    std::filesystem::create_directories(folder + "/up");
    clock = QDateTime(QDate(2026, 12, 10), QTime(16, 30, 5)); // a Thursday
}

bool FakeDeclHost::requestDownload(const std::string &fileCode, char mode,
                                   const std::string &path) {
    transfers.push_back({false, fileCode, mode, path});
    return !refuseTransfers;
}

bool FakeDeclHost::requestUpload(const std::string &fileCode, const std::string &path) {
    transfers.push_back({true, fileCode, ' ', path});
    return !refuseTransfers;
}

bool FakeDeclHost::logged(const std::string &utf8Part) const {
    const std::string part = cp950::lit(utf8Part.c_str());
    for (const std::string &l : logs)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

std::vector<std::string> DialogsScope::texts() const {
    std::vector<std::string> out;
    for (const auto &s : rec.shown)
        out.push_back(s.text.toStdString());
    return out;
}

std::string Answer(const std::string &fc, const std::string &status, const std::string &body) {
    return fc + "00000007" + "163005" + status + body;
}
