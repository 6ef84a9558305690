/*
 * Bridges the main window's ports to the concrete channel components, the settings file and the
 * reference tables. Before each asynchronous connect, the two channel adapters copy
 * ChannelSettings onto their component and keep the caller's completion callback. Each component
 * finish signal then becomes exactly one call of that stored callback. Received data, errors and
 * file acknowledgements are forwarded to the public callbacks only while those are set. The
 * settings adapter resolves folders and caches the common settings at construction and on reload,
 * while keyed reads and writes go straight to the settings file. The reference adapter points the
 * tables at the system-data folder taken from the settings adapter before loading.
 */
#include "mainwindow_adapters.h"

#include "channel/tfixfile.h"
#include "channel/tfixmsg.h"
#include "shell/inifile.h"
#include "shell/mainwindow_logic.h"

#include <QObject>

// ---- message channel --------------------------------------------------------------------

MsgChannelAdapter::MsgChannelAdapter(TFIXMSG &component) : c_(component) {
    // The name table is in place before any connect; connectAsync applies it again just before
    // each connect.
    c_.setMsgName(terminalMsgNames());
    // Report entries from the component pass through maskSecrets, with its second argument true.
    c_.SetReportMask([](const std::string &entry) { return maskSecrets(entry, true); });
    // Each connection uses the component as its context object, so it ends when the component is
    // destroyed; the public callback is checked on every signal, so it can be set or cleared at
    // any time.
    QObject::connect(&c_, &TFIXMSG::OnReceiveData, &c_, [this](const std::string &text) {
        if (onReceiveData) onReceiveData(text);
    });
    QObject::connect(&c_, &TFIXMSG::OnReceiveError, &c_, [this](const std::string &text) {
        if (onReceiveError) onReceiveError(text);
    });
    QObject::connect(&c_, &TFIXMSG::ConnectFinished, &c_, [this](int err) {
        // The callback is taken out before it runs, so it fires at most once per connectAsync and
        // a stray finish signal finds nothing to call; a connectAsync made from inside the
        // callback keeps its new callback. The description is read at the moment the connect
        // finishes.
        if (auto done = std::exchange(connectDone_, nullptr)) done(err, c_.Description());
    });
    QObject::connect(&c_, &TFIXMSG::DisconnectFinished, &c_, [this](int rc) {
        // Same one-shot rule as the connect callback.
        if (auto done = std::exchange(disconnectDone_, nullptr)) done(rc);
    });
}

std::vector<std::string> MsgChannelAdapter::terminalMsgNames() {
    return TFIXMSG::TerminalMsgName();
}

void MsgChannelAdapter::connectAsync(const ChannelSettings &s, bool encrypted,
                                     std::function<void(int, std::string)> done) {
    // Every setting is copied onto the component before the connect starts; unlike the file
    // channel, the message channel also gets its interval.
    c_.setSenderID(s.senderId);
    c_.setTargetID(s.targetId);
    c_.setBasePath(s.basePath);
    c_.setHost(s.host);
    c_.setPort(s.port);
    c_.setHeartbeat(s.heartbeat);
    c_.setProfile(s.profile);
    c_.setPInterval(s.interval);
    c_.setMsgName(terminalMsgNames());
    // Stored before the connect starts, so a finish signal raised during the call still finds it;
    // calling again before the finish replaces the old callback, which then never runs.
    connectDone_ = std::move(done);
    // encrypted selects ConnectByEncAsync instead of ConnectAsync; the same stored callback waits
    // for the finish either way.
    if (encrypted)
        c_.ConnectByEncAsync();
    else
        c_.ConnectAsync();
}

void MsgChannelAdapter::disconnectAsync(std::function<void(int)> done) {
    // Same ordering as connectAsync: the callback is in place before the disconnect starts, and a
    // second call before the finish replaces it.
    disconnectDone_ = std::move(done);
    c_.DisconnectAsync();
}

bool MsgChannelAdapter::connected() const {
    return c_.Connected();
}
void MsgChannelAdapter::send(const std::string &prefixedRecord) {
    // The component puts nothing in front: the text already carries the system prefix.
    c_.Send(prefixedRecord);
}
void MsgChannelAdapter::setDelivery(bool on) {
    c_.SetDelivery(on);
}

// ---- file channel -----------------------------------------------------------------------

FileChannelAdapter::FileChannelAdapter(TFIXFILE &component) : c_(component) {
    // The four acknowledgement strings are passed on unchanged and in the same order.
    QObject::connect(&c_, &TFIXFILE::OnFileTransferAck, &c_,
                     [this](const std::string &f, const std::string &c, const std::string &s,
                            const std::string &d) {
                         if (onAck) onAck(f, c, s, d);
                     });
    QObject::connect(&c_, &TFIXFILE::ConnectFinished, &c_, [this](int rc) {
        // One-shot, as in the message adapter.
        if (auto done = std::exchange(connectDone_, nullptr)) done(rc);
    });
    QObject::connect(&c_, &TFIXFILE::DisconnectFinished, &c_, [this](int rc) {
        if (auto done = std::exchange(disconnectDone_, nullptr)) done(rc);
    });
}

void FileChannelAdapter::connectAsync(const ChannelSettings &s, std::function<void(int)> done) {
    c_.setSenderID(s.senderId);
    c_.setTargetID(s.targetId);
    c_.setBasePath(s.basePath);
    c_.setHost(s.host);
    c_.setPort(s.port);
    c_.setHeartbeat(s.heartbeat);
    c_.setProfile(s.profile);
    connectDone_ = std::move(done);
    c_.ConnectAsync();
}

void FileChannelAdapter::disconnectAsync(std::function<void(int)> done) {
    disconnectDone_ = std::move(done);
    c_.DisconnectAsync();
}

bool FileChannelAdapter::connected() const {
    return c_.Connected();
}

bool FileChannelAdapter::requestDownload(const std::string &formId, const std::string &fileCode,
                                         char mode, const std::string &path) {
    return c_.RequestDownload(formId, fileCode, mode, path);
}

bool FileChannelAdapter::requestUpload(const std::string &formId, const std::string &fileCode,
                                       const std::string &path) {
    return c_.RequestUpload(formId, fileCode, path);
}

// ---- settings -----------------------------------------------------------------------------

SettingsAdapter::SettingsAdapter(std::string programFile, Edition edition)
    : programFile_(std::move(programFile)), edition_(edition) {
    // Folders depend on both the executable path and the edition; the common settings are read
    // once here and cached.
    folders_ = ResolveFolders(programFile_, edition_);
    common_ = ReadCommonSettings(folders_.settingsFile);
}

ShellFolders SettingsAdapter::folders() const {
    ShellFolders f;
    // Eight folders are copied; the settings file path is not part of ShellFolders.
    f.program = folders_.programFolder;
    f.root = folders_.root;
    f.systemData = folders_.systemData;
    f.download = folders_.download;
    f.upload = folders_.upload;
    f.reports = folders_.reports;
    f.users = folders_.users;
    f.log = folders_.log;
    return f;
}

void SettingsAdapter::reload() {
    // Reads again from disk with the same program path and edition, so edits made to the settings
    // file since construction are picked up.
    folders_ = ResolveFolders(programFile_, edition_);
    common_ = ReadCommonSettings(folders_.settingsFile);
}

std::string SettingsAdapter::common(const std::string &key) const {
    // Only SoundFile is answered from the cache; every other key opens and reads the settings file
    // on each call, giving an empty string when absent. After setCommon("SoundFile", x) this still
    // returns the old value until reload.
    if (key == "SoundFile") return common_.soundFile;
    IniFile ini(folders_.settingsFile);
    return ini.readString("COMMON", key, "");
}

void SettingsAdapter::setCommon(const std::string &key, const std::string &value) {
    IniFile ini(folders_.settingsFile);
    // Written and saved at once; the cached common settings are not updated.
    ini.writeString("COMMON", key, value);
    ini.save();
}

std::string SettingsAdapter::value(const std::string &section, const std::string &key) const {
    IniFile ini(folders_.settingsFile);
    // A missing section or key yields an empty string.
    return ini.readString(section, key, "");
}

void SettingsAdapter::setValue(const std::string &section, const std::string &key,
                               const std::string &value) {
    IniFile ini(folders_.settingsFile);
    ini.writeString(section, key, value);
    ini.save();
}

bool SettingsAdapter::readFix(FixSettings &out) {
    std::optional<FixIniSettings> fix = ReadFixIniSettings(folders_);
    // On a failed read the settings file is repaired and false returned, with out left as it was.
    if (!fix) {
        RepairSettingsFile(folders_);
        return false;
    }
    out.basePath = fix->basePath;
    out.profile = fix->profile;
    // The heartbeat comes from the settings object's conversion to seconds rather than a direct
    // field copy.
    out.heartbeat = fix->heartBeatSeconds();
    out.msgSenderId = fix->msgSenderID;
    out.msgHost = fix->msgHost;
    out.msgPort = fix->msgPort;
    out.msgInterval = fix->msgInterval;
    out.fileSenderId = fix->fileSenderID;
    out.fileHost = fix->fileHost;
    out.filePort = fix->filePort;
    return true;
}

void SettingsAdapter::ensureEngineIni(const std::string &basePath) {
    EnsureEngineIni(basePath);
}

// ---- reference data -------------------------------------------------------------------------

bool ReferenceAdapter::load(Edition edition) {
    // Folder and edition are set before every load, so each load reads the tables for the edition
    // passed in.
    data_.setFolder(settings_.appFolders().systemData);
    data_.setEdition(edition);
    return data_.LoadReferenceData();
}

std::vector<std::pair<std::string, std::string>> ReferenceAdapter::brokers() const {
    std::vector<std::pair<std::string, std::string>> out;
    // Pairs are code then name, in the table's own order.
    for (const TBrokerRec &b : data_.brokers())
        out.emplace_back(b.code, b.name);
    return out;
}

std::string ReferenceAdapter::brokerName(const std::string &code) const {
    return data_.BrokerName(code);
}

std::string ReferenceAdapter::errorText(const std::string &functionCode,
                                        const std::string &status) const {
    return data_.ErrorText(functionCode, status);
}

void ReferenceAdapter::loadErrorTable(const std::string &) {
    // The table is read from the system-data folder, the same one load uses.
    data_.setFolder(settings_.appFolders().systemData);
    data_.LoadErrorTable();
}

bool ReferenceAdapter::isRecommendingBroker(const std::string &first3) const {
    return data_.IsRecommendingBroker(first3);
}
