// The real components behind the main window's ports: the message and file channel
// components, the settings file with its folders, the reference tables.
#pragma once

#include "shell/mainwindow_ports.h"
#include "shell/refdata.h"
#include "shell/settings.h"

class TFIXMSG;
class TFIXFILE;
class QObject;

// Holds a component owned elsewhere and at most one pending callback each for connect and
// disconnect.
class MsgChannelAdapter : public MessageChannelPort {
  public:
    explicit MsgChannelAdapter(TFIXMSG &component);
    void connectAsync(const ChannelSettings &settings, bool encrypted,
                      std::function<void(int, std::string)> done) override;
    void disconnectAsync(std::function<void(int)> done) override;
    bool connected() const override;
    void send(const std::string &prefixedRecord) override;
    void setDelivery(bool on) override;
    TFIXMSG &component() { return c_; }
    // The terminal's family table of message names.
    static std::vector<std::string> terminalMsgNames();

  private:
    // Not owned: the component must stay alive while the adapter uses it, and it is also the
    // context object of the signal connections.
    TFIXMSG &c_;
    std::function<void(int, std::string)> connectDone_;
    std::function<void(int)> disconnectDone_;
};

// Same callback rules as the message adapter, without encryption, message names or interval.
class FileChannelAdapter : public FileChannelPort {
  public:
    explicit FileChannelAdapter(TFIXFILE &component);
    void connectAsync(const ChannelSettings &settings, std::function<void(int)> done) override;
    void disconnectAsync(std::function<void(int)> done) override;
    bool connected() const override;
    bool requestDownload(const std::string &formId, const std::string &fileCode, char mode,
                         const std::string &path) override;
    bool requestUpload(const std::string &formId, const std::string &fileCode,
                       const std::string &path) override;
    TFIXFILE &component() { return c_; }

  private:
    TFIXFILE &c_;
    std::function<void(int)> connectDone_;
    std::function<void(int)> disconnectDone_;
};

class SettingsAdapter : public SettingsPort {
  public:
    // programFile: the executable's absolute path.
    SettingsAdapter(std::string programFile, Edition edition);
    ShellFolders folders() const override;
    void reload() override;
    std::string common(const std::string &key) const override;
    void setCommon(const std::string &key, const std::string &value) override;
    std::string value(const std::string &section, const std::string &key) const override;
    void setValue(const std::string &section, const std::string &key,
                  const std::string &value) override;
    // These three values come from the cached common settings, so they change only after reload,
    // not after setCommon.
    int timeOutSeconds() const override { return common_.timeOutSeconds; }
    int dailyTradeIntervalSeconds() const override { return common_.dailyTradeIntervalSeconds; }
    int fileChannelIntervalSeconds() const override { return common_.fileChannelIntervalSeconds; }
    bool readFix(FixSettings &out) override;
    void ensureEngineIni(const std::string &basePath) override;
    // Unlike folders(), this exposes the full folder set, including the settings file path; the
    // reference adapter takes its system-data folder from here.
    const AppFolders &appFolders() const { return folders_; }

  private:
    std::string programFile_;
    // Fixed at construction; reload resolves folders again for this same edition.
    Edition edition_;
    AppFolders folders_;
    CommonSettings common_;
};

// Owns neither the tables nor the settings; both referenced objects must outlive the adapter.
class ReferenceAdapter : public ReferencePort {
  public:
    ReferenceAdapter(ReferenceData &data, const SettingsAdapter &settings)
        : data_(data), settings_(settings) {}
    bool load(Edition edition) override;
    std::vector<std::pair<std::string, std::string>> brokers() const override;
    std::string brokerName(const std::string &code) const override;
    std::string errorText(const std::string &functionCode,
                          const std::string &status) const override;
    void loadErrorTable(const std::string &path) override;
    bool isRecommendingBroker(const std::string &first3) const override;
    // Gives read access to the wrapped tables themselves, beyond the lookups above.
    const ReferenceData *tables() const override { return &data_; }

  private:
    ReferenceData &data_;
    const SettingsAdapter &settings_;
};
