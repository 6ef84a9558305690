// A terminal stand-in for the declaration logic classes: records what they send, request and log,
// answers file transfers as told, and runs on a fixed clock in a temporary folder.
#pragma once

#include "controls/cp950.h"
#include "declaration/declconversation.h"
#include "shell/dialogs.h"

#include <QTemporaryDir>
#include <string>
#include <vector>

class FakeDeclHost : public DeclHost {
  public:
    FakeDeclHost();

    std::string originId() const override { return "00000007"; }
    void sendRecord(const std::string &record) override { sent.push_back(record); }
    bool requestDownload(const std::string &fileCode, char mode, const std::string &path) override;
    bool requestUpload(const std::string &fileCode, const std::string &path) override;
    void log(const std::string &line, int) override { logs.push_back(line); }
    std::string errorText(const std::string &fc, const std::string &status) const override {
        return "ERR" + fc + status;
    }
    int timeOutSeconds() const override { return 5; }
    std::string downloadFolder() const override { return folder + "/dl/"; }
    std::string uploadFolder() const override { return folder + "/up/"; }
    std::string programFolder() const override { return folder + "/"; }
    QDateTime now() const override { return clock; }
    void printLines(const std::vector<std::string> &lines) override { printed = lines; }

    bool logged(const std::string &utf8Part) const;

    QTemporaryDir dir;
    std::string folder;
    QDateTime clock;
    std::vector<std::string> sent, logs, printed;
    struct Transfer {
        bool upload;
        std::string code;
        char mode;
        std::string path;
    };
    std::vector<Transfer> transfers;
    bool refuseTransfers = false;
};

// Installs RecordingDialogs for the life of a test.
struct DialogsScope {
    RecordingDialogs rec;
    DialogsScope() { setDialogService(&rec); }
    ~DialogsScope() { setDialogService(nullptr); }
    // The texts shown, as UTF-8.
    std::vector<std::string> texts() const;
};

inline std::string L(const char *utf8) {
    return cp950::lit(utf8);
}
// A record of the gateway: function code + origin id + time + status + body.
std::string Answer(const std::string &fc, const std::string &status, const std::string &body);
