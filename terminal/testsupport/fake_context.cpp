/*
 * Implements the recording behaviour of the two test contexts. Both build the shell folder set
 * under their own temporary directory, answer the time from one fixed clock, keep settings in maps
 * and append transfers, logs and service commands to vectors that a test inspects afterwards.
 * Login replaces any earlier session services with new ones holding the dealer identity or a given
 * one; only FakeMainService hands its registry to them.
 */
#include "testsupport/fake_context.h"

#include "controls/cp950.h"

#include <filesystem>

namespace {
// Every path ends in "/" so callers can append file names; program and root are the temporary
// folder itself, and the other folders are created on disk so code writing into them finds them.
ShellFolders foldersIn(const std::string &folder) {
    ShellFolders f;
    f.program = f.root = folder + "/";
    f.systemData = folder + "/sys/";
    f.download = folder + "/dl/";
    f.upload = folder + "/up/";
    f.reports = folder + "/rep/";
    f.users = folder + "/users/";
    f.log = folder + "/log/";
    for (const std::string &d : {f.systemData, f.download, f.upload, f.reports, f.users, f.log})
        std::filesystem::create_directories(d);
    return f;
}

// Both classes share this clock, so any output that depends on the time is the same on every run.
const QDateTime kClock(QDate(2026, 12, 10), QTime(16, 30, 5)); // a Thursday
} // namespace

// ---- FakeWindowContext -----------------------------------------------------------------------

FakeWindowContext::FakeWindowContext()
    : folder(dir.path().toStdString()), clock(kClock), folders_(foldersIn(folder)) {}

// The record lands in both sent (through sendRecord) and requests, then the answer wait starts
// with timeOut so a test can tick it to expiry.
void FakeWindowContext::sendRequest(const std::string &record) {
    sendRecord(record);
    requests.push_back(record);
    wait.start(timeOut);
}

// The request is recorded even when refused; refuseTransfers only changes the returned value.
bool FakeWindowContext::requestDownload(const std::string &fileCode, char mode,
                                        const std::string &path) {
    transfers.push_back({false, fileCode, mode, path});
    return !refuseTransfers;
}

bool FakeWindowContext::requestUpload(const std::string &fileCode, const std::string &path) {
    // An upload has no mode, so a space fills the field.
    transfers.push_back({true, fileCode, ' ', path});
    return !refuseTransfers;
}

// The key is built the same way as in setSettingIn; a missing key gives an empty string, which a
// test cannot tell apart from an empty value.
std::string FakeWindowContext::settingIn(const std::string &section,
                                   const std::string &key) const {
    auto it = sectionSettings.find(section + "/" + key);
    return it == sectionSettings.end() ? std::string() : it->second;
}

std::string FakeWindowContext::setting(const std::string &key) const {
    auto it = settings.find(key);
    return it == settings.end() ? std::string() : it->second;
}

// The UTF-8 text is converted with cp950::lit before searching, because the log lines hold code
// page 950 text; a match anywhere in any line counts.
bool FakeWindowContext::logged(const std::string &utf8Part) const {
    const std::string part = cp950::lit(utf8Part.c_str());
    for (const std::string &l : logs)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

namespace {
// The user folder lies inside the given temporary folder and is created on disk, so saving to it
// works at once.
SessionIdentity dealerIn(const std::string &folder) {
    SessionIdentity id;
    id.userId = "DEALER01";
    id.userName = "DEALER";
    id.brokerId = "1020";
    id.brokerName = "BROKER1020";
    id.userType = "2";
    id.terminalCode = "T";
    id.businessDate = "20261210";
    id.traderCode = "00001";
    id.userFolder = folder + "/user/";
    std::filesystem::create_directories(id.userFolder);
    id.permission = 10;
    id.quoteAlarmMark = 'T';
    id.tradingEdition = true;
    id.quotationRight = true;
    return id;
}
} // namespace

SessionIdentity FakeWindowContext::dealerIdentity() const {
    return dealerIn(folder);
}

SessionServices &FakeWindowContext::login(const LoginCounters &counters) {
    return login(counters, dealerIdentity());
}

// The new services replace and destroy any earlier ones; no registry is passed here.
SessionServices &FakeWindowContext::login(const LoginCounters &counters, SessionIdentity identity) {
    services = std::make_unique<SessionServices>(counters, nullptr);
    services->setIdentity(std::move(identity));
    return *services;
}

SessionIdentity FakeMainService::dealerIdentity() const {
    return dealerIn(folder);
}

SessionServices &FakeMainService::login(const LoginCounters &counters) {
    return login(counters, dealerIdentity());
}

// Passing registry_ lets session receivers register there, which is why the destructor resets the
// services first.
SessionServices &FakeMainService::login(const LoginCounters &counters, SessionIdentity identity) {
    services = std::make_unique<SessionServices>(counters, &registry_);
    services->setIdentity(std::move(identity));
    return *services;
}

// ---- FakeMainService -------------------------------------------------------------------------

FakeMainService::FakeMainService()
    : folder(dir.path().toStdString()), clock(kClock), folders_(foldersIn(folder)) {}

// The mode is ignored and every transfer is accepted, unlike FakeWindowContext, which can refuse.
bool FakeMainService::requestDownload(const std::string &formId, const std::string &fileCode, char,
                                      const std::string &path) {
    transfers.push_back({false, formId, fileCode, path});
    return true;
}

bool FakeMainService::requestUpload(const std::string &formId, const std::string &fileCode,
                                    const std::string &path) {
    transfers.push_back({true, formId, fileCode, path});
    return true;
}

std::string FakeMainService::settingIn(const std::string &section,
                                   const std::string &key) const {
    auto it = sectionSettings.find(section + "/" + key);
    return it == sectionSettings.end() ? std::string() : it->second;
}

std::string FakeMainService::setting(const std::string &key) const {
    auto it = settings.find(key);
    return it == settings.end() ? std::string() : it->second;
}

// Any recorded command with that number counts, whatever its text.
bool FakeMainService::sent(int command) const {
    for (const auto &c : commands)
        if (c.first == command) return true;
    return false;
}

// Only cmdSendRecord commands are kept, in the order they were sent.
std::vector<std::string> FakeMainService::records() const {
    std::vector<std::string> out;
    for (const auto &c : commands)
        if (c.first == svc::cmdSendRecord) out.push_back(c.second);
    return out;
}
