// What the main window's logic needs from the rest of the terminal, as small interfaces: the two
// gateway channels, the settings and folders, the reference data and the window side (the
// frame that opens, closes and shows windows). The frame wires the real components in; the
// logic's tests wire fakes.
#pragma once

#include "shell/edition.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Connection settings of one channel.
struct ChannelSettings {
    std::string senderId;
    std::string targetId;
    std::string basePath;
    std::string host;
    std::string profile;
    int port = 0;
    int heartbeat = 10;
    int interval = 10;
};

// The message channel (the message channel component behind it). Connecting and
// disconnecting run off the UI thread; their results come back on the UI thread.
class MessageChannelPort {
  public:
    virtual ~MessageChannelPort() = default;
    // done(errorCode, description): 0 and "Connected" on success.
    virtual void connectAsync(const ChannelSettings &settings, bool encrypted,
                              std::function<void(int, std::string)> done) = 0;
    // done(result): 0 when the library closed the session cleanly.
    virtual void disconnectAsync(std::function<void(int)> done) = 0;
    virtual bool connected() const = 0;
    virtual void send(const std::string &prefixedRecord) = 0;
    virtual void setDelivery(bool on) = 0;

    // Set by the main window: a received text (system prefix included) and a failure report.
    std::function<void(const std::string &)> onReceiveData;
    std::function<void(const std::string &)> onReceiveError;
};

// The file channel (the file channel component behind it).
class FileChannelPort {
  public:
    virtual ~FileChannelPort() = default;
    // done(result): 0 on success.
    virtual void connectAsync(const ChannelSettings &settings, std::function<void(int)> done) = 0;
    virtual void disconnectAsync(std::function<void(int)> done) = 0;
    virtual bool connected() const = 0;
    // Queued transfers; false when queued (the component's convention is kept by the
    // adapter: true means refused).
    virtual bool requestDownload(const std::string &formId, const std::string &fileCode, char mode,
                                 const std::string &path) = 0;
    virtual bool requestUpload(const std::string &formId, const std::string &fileCode,
                               const std::string &path) = 0;

    // Set by the main window: (FormID, file code, status, description).
    std::function<void(const std::string &, const std::string &, const std::string &,
                       const std::string &)>
        onAck;
};

// Folders (each with a trailing "/") and settings values the shell reads.
struct ShellFolders {
    std::string program;    // the executable's folder
    std::string root;       // its parent
    std::string systemData; // SystemData/ or Mirel_SystemData/
    std::string download;
    std::string upload;
    std::string reports;
    std::string users;
    std::string log;
};

struct FixSettings {
    std::string basePath;
    std::string profile;
    int heartbeat = 30;
    std::string msgSenderId;
    std::string msgHost;
    std::string msgPort;
    std::string msgInterval;
    std::string fileSenderId;
    std::string fileHost;
    std::string filePort;
};

class SettingsPort {
  public:
    virtual ~SettingsPort() = default;
    virtual ShellFolders folders() const = 0;
    // Re-derives the folders and re-reads section COMMON (before each login).
    virtual void reload() = 0;
    // A value of section COMMON of the settings file ("" when missing) and a write.
    virtual std::string common(const std::string &key) const = 0;
    virtual void setCommon(const std::string &key, const std::string &value) = 0;
    // A value of another section of the settings file ("" when missing) and a write.
    virtual std::string value(const std::string &section, const std::string &key) const = 0;
    virtual void setValue(const std::string &section, const std::string &key,
                          const std::string &value) = 0;
    virtual int timeOutSeconds() const = 0;
    virtual int dailyTradeIntervalSeconds() const = 0;
    virtual int fileChannelIntervalSeconds() const = 0;
    // Reads the FIX settings for a connection; false when the settings file is damaged (the
    // settings code has shown its dialogs).
    virtual bool readFix(FixSettings &out) = 0;
    // Makes sure the engine's ini file exists in the base directory of one attempt.
    virtual void ensureEngineIni(const std::string &basePath) = 0;
};

class ReferenceData;

// Reference tables (the reference data code behind it).
class ReferencePort {
  public:
    virtual ~ReferencePort() = default;
    // Loads the tables the edition needs from the system data folder.
    virtual bool load(Edition edition) = 0;
    // Every broker as (code, name), in file order.
    virtual std::vector<std::pair<std::string, std::string>> brokers() const = 0;
    virtual std::string brokerName(const std::string &code) const = 0;
    virtual std::string errorText(const std::string &functionCode,
                                  const std::string &status) const = 0;
    // Loads "error.tbl" and adds the two fixed entries.
    virtual void loadErrorTable(const std::string &path) = 0;
    // True when a recommending broker's code starts with these three characters.
    virtual bool isRecommendingBroker(const std::string &first3) const = 0;
    // The tables themselves, for the windows' lookups; null when there are none.
    virtual const ReferenceData *tables() const { return nullptr; }
};

// The frame around the logic: windows, dialogs that need the screen, the end of the program.
class MainViewPort {
  public:
    virtual ~MainViewPort() = default;
    // Menus, panels, caption, strip, index fields: re-read from the logic's state.
    virtual void refresh() = 0;
    // The same, once the records now being dispatched are done: a burst of notices costs one
    // repaint instead of one per record.
    virtual void refreshSoon() { refresh(); }
    virtual void openLoginWindow() = 0;
    // Opens a window by its tag (as its menu item) and brings an open one to the front; false
    // when the window is not available in this build.
    virtual bool openWindow(int tag) = 0;
    // Opens a window without showing it (a window the dealer shows later from its menu item);
    // an open one stays as it is.
    virtual bool openWindowHidden(int tag) { return openWindow(tag); }
    virtual void hideWindow(int tag) = 0;
    // Closes every child except the system message log; false when one could not be closed.
    virtual bool closeAllChildren() = 0;
    // Frees the child whose handle text is given (cmdChildClose).
    virtual void freeChild(const std::string &handleText) = 0;
    // Runs a child's activation handler again when it is the active child.
    virtual void reactivate(const std::string &handleText) = 0;
    virtual void showSystemLog(bool create) = 0;
    virtual void hideSystemLog() = 0;
    // Shows pages of text in the print preview (modal).
    virtual void showPrintPreview(const std::vector<std::string> &pages, bool landscape) = 0;
    virtual void playSound(const std::string &file) = 0;
    // Ends the program (after the current event).
    virtual void endProgram() = 0;
};
