// Fakes of the main window's ports for the shell's logic tests: channels that record what they
// were asked and answer when the test says so, settings over a temporary folder, a small
// reference table, a view that records what it was told, and a window that records what it
// received.
#pragma once

#include "shell/mainwindow_logic.h"
#include "shell/mainwindow_ports.h"
#include "shell/service.h"

#include <QTemporaryDir>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// Stands in for every port the main window's logic reads and drives, so logic tests run without a
// gateway, a real folder layout or widgets. Both channel fakes finish connect and disconnect
// inside the call itself, with connectResult deciding success, so a test sets that field before
// the logic connects and reads the recorded vectors afterwards. Downloads queued on the file
// channel stay pending until the test calls ack, which writes the file before calling onAck, so
// the logic finds the file already in place. The settings fake builds its folder tree in its
// constructor under a temporary folder that is removed with it.
struct FakeMsgChannel : MessageChannelPort {
    bool isConnected = false;
    bool delivery = true;
    int connectResult = 0;
    std::vector<std::string> sent;
    std::vector<ChannelSettings> connects;
    std::vector<bool> deliveryChanges;
    int disconnects = 0;
    // The completion handler runs before connectAsync returns, so the caller's code after the call
    // runs after the handler. The bool argument is ignored and every settings object is recorded.
    void connectAsync(const ChannelSettings &s, bool,
                      std::function<void(int, std::string)> done) override {
        connects.push_back(s);
        // Zero means connected and reports "Connected"; any other value leaves the channel
        // disconnected and reports "refused".
        isConnected = connectResult == 0;
        done(connectResult, connectResult == 0 ? "Connected" : "refused");
    }
    void disconnectAsync(std::function<void(int)> done) override {
        // Disconnect always succeeds with 0 and is counted, so a test can check how many times the
        // logic hung up.
        ++disconnects;
        isConnected = false;
        done(0);
    }
    bool connected() const override { return isConnected; }
    void send(const std::string &t) override { sent.push_back(t); }
    void setDelivery(bool on) override {
        delivery = on;
        // Every call is recorded, including one that repeats the current value.
        deliveryChanges.push_back(on);
    }
};

struct FakeFileChannel : FileChannelPort {
    bool isConnected = false;
    int connectResult = 0;
    struct Request {
        std::string formId, code, path;
    };
    std::vector<Request> downloads;
    void connectAsync(const ChannelSettings &, std::function<void(int)> done) override {
        // Connected only when connectResult is 0, as on the message channel; the settings are not
        // recorded here.
        isConnected = connectResult == 0;
        done(connectResult);
    }
    void disconnectAsync(std::function<void(int)> done) override {
        isConnected = false;
        done(0);
    }
    bool connected() const override { return isConnected; }
    // Returns true when the request is refused (not connected) and false once it is queued; the
    // char argument is ignored.
    bool requestDownload(const std::string &f, const std::string &c, char,
                         const std::string &p) override {
        if (!isConnected) return true;
        downloads.push_back({f, c, p});
        return false;
    }
    // Uploads are not recorded; the return keeps the same true-means-refused rule as
    // requestDownload.
    bool requestUpload(const std::string &, const std::string &, const std::string &) override {
        return !isConnected;
    }
    // Acknowledges the oldest download with a status, writing content to its file on success.
    void ack(const std::string &status, const std::string &content = "x\r\n") {
        // Precondition: at least one download must be queued, since front() on an empty vector is
        // undefined.
        Request r = downloads.front();
        downloads.erase(downloads.begin());
        // Only the status "0000" writes the file; any other status still removes the request and
        // reports it, leaving no file behind.
        if (status == "0000") {
            FILE *f = std::fopen(r.path.c_str(), "wb");
            if (f) {
                std::fwrite(content.data(), 1, content.size(), f);
                std::fclose(f);
            }
        }
        // The description passed on is always "desc".
        onAck(r.formId, r.code, status, "desc");
    }
};

struct FakeSettings : SettingsPort {
    QTemporaryDir dir;
    ShellFolders f;
    std::map<std::string, std::string> commonValues;
    bool fixOk = true;
    // Each path ends in "/" so file names can be appended directly, e.g. the download folder is
    // the temporary path followed by "DownLoad/".
    FakeSettings() {
        std::string root = dir.path().toStdString() + "/";
        f.program = root + "bin/";
        f.root = root;
        f.systemData = root + "SystemData/";
        f.download = root + "DownLoad/";
        f.upload = root + "UpLoad/";
        f.reports = root + "Reports/";
        f.users = root + "Users/";
        f.log = root + "Log/";
        // create_directories also makes missing parents and leaves existing folders alone; the
        // root is the temporary folder itself.
        for (const std::string &d :
             {f.program, f.systemData, f.download, f.upload, f.reports, f.users, f.log})
            std::filesystem::create_directories(d);
    }
    ShellFolders folders() const override { return f; }
    void reload() override {}
    // An unknown key reads as an empty string, the same as a key set to "".
    std::string common(const std::string &key) const override {
        auto it = commonValues.find(key);
        return it == commonValues.end() ? std::string() : it->second;
    }
    void setCommon(const std::string &k, const std::string &v) override { commonValues[k] = v; }
    // Section and key are joined with "/", so section "A" with key "b" is stored under "A/b".
    std::map<std::string, std::string> sectionValues; // section + "/" + key
    std::string value(const std::string &section, const std::string &key) const override {
        auto it = sectionValues.find(section + "/" + key);
        return it == sectionValues.end() ? std::string() : it->second;
    }
    void setValue(const std::string &section, const std::string &key,
                  const std::string &v) override {
        sectionValues[section + "/" + key] = v;
    }
    int timeOutSeconds() const override { return 30; }
    int dailyTradeIntervalSeconds() const override { return 180; }
    int fileChannelIntervalSeconds() const override { return 30; }
    // The fields are filled even when fixOk is false, so a test of the failure path still sees
    // them; the base path lies under the log folder.
    bool readFix(FixSettings &out) override {
        out.basePath = f.log + "FIX";
        out.msgSenderId = "ZELH1021";
        out.fileSenderId = "ZELH1023";
        out.msgHost = "127.0.0.1";
        out.msgPort = "10188";
        out.filePort = "10288";
        return fixOk;
    }
    void ensureEngineIni(const std::string &) override {}
};

struct FakeReference : ReferencePort {
    bool loadOk = true;
    int loads = 0;
    // The edition is ignored; loads counts every call whether it succeeds or not.
    bool load(Edition) override {
        ++loads;
        return loadOk;
    }
    std::vector<std::pair<std::string, std::string>> brokers() const override {
        return {{"1020", "Broker A"}};
    }
    std::string brokerName(const std::string &c) const override { return c; }
    // The text is the function code followed by the status, e.g. "C21" and "0001" give "C210001",
    // so a test can tell which pair was looked up.
    std::string errorText(const std::string &fc, const std::string &st) const override {
        return fc + st;
    }
    void loadErrorTable(const std::string &) override {}
    // Only the prefix "102" counts, which matches the single listed broker code "1020".
    bool isRecommendingBroker(const std::string &first3) const override { return first3 == "102"; }
};

struct FakeView : MainViewPort {
    std::vector<int> opened;
    std::vector<std::string> freed;
    int loginWindows = 0;
    int closeAll = 0;
    bool ended = false;
    std::vector<std::string> pages;
    bool landscape = false;
    void refresh() override {}
    void openLoginWindow() override { ++loginWindows; }
    // Records the tag and returns false for every open.
    bool openWindow(int tag) override {
        opened.push_back(tag);
        return false;
    }
    std::vector<int> hidden;
    void hideWindow(int tag) override { hidden.push_back(tag); }
    // Counts the call and always reports that all children closed.
    bool closeAllChildren() override {
        ++closeAll;
        return true;
    }
    void freeChild(const std::string &h) override { freed.push_back(h); }
    void reactivate(const std::string &) override {}
    void showSystemLog(bool) override {}
    void hideSystemLog() override {}
    // Only the most recent preview is kept.
    void showPrintPreview(const std::vector<std::string> &p, bool l) override {
        pages = p;
        landscape = l;
    }
    void playSound(const std::string &) override {}
    void endProgram() override { ended = true; }
};

// A registered window that records what reached it.
struct RecordingWindow : DispatchTarget {
    std::vector<std::pair<int, std::string>> got;
    bool throws = false;
    // The record is stored before the optional throw, so a failing window still shows what reached
    // it.
    void ReceiveDispatchData(int code, const std::string &text) override {
        got.emplace_back(code, text);
        if (throws) throw std::runtime_error("window failed");
    }
};
