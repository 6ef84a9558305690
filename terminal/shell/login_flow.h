// Login, connection and logout of the main window, as asynchronous steps on the UI thread.
//
// Connecting and disconnecting run off the UI thread (the channel ports); their results come
// back as queued calls and carry the generation of the attempt that asked, so a late result
// of an abandoned attempt is dropped. The start-up downloads wait on the file acknowledgements
// with the one-second login timer (90 ticks), never in a nested event loop.
#pragma once

#include "shell/mainwindow_ports.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

class LoginHost;

// Ask: the user's logout (question, logout record). NoQuestion: the logout record without the
// question (closing the program, cmdRelogin). Forced: neither (a channel failure, the same user
// elsewhere).
enum class LogoutMode { Ask, NoQuestion, Forced };

// The user's folder inside the users folder: the trimmed user ID (at most 8 characters); an ID
// with a double-byte character, or with any character that could leave the folder, is written
// in Base64 with "/" replaced by "A". Empty when the resolved path would not lie inside
// usersFolder.
std::string userFolderFor(const std::string &usersFolder, const std::string &userId);

// True for a dotted IPv4 address: four decimal parts, each 0 to 255.
bool isDottedIPv4(const std::string &host);

// The FIX base directory of one connection attempt.
std::string attemptBasePath(const std::string &base, const std::string &msgSenderId, int hostIndex,
                            const std::string &address);

class LoginFlow : public QObject {
    Q_OBJECT
  public:
    explicit LoginFlow(LoginHost &main);
    ~LoginFlow() override;

    // Menu item "系統登入" (and command 855): prepares and opens the login window.
    void start();
    // cmdLoginConnect: "n" + login request.
    void connectAndLogin(const std::string &text);
    // The login answer "0202".
    void loginAnswer(const std::string &record);
    // Logout: asks unless forced; `then` runs when the terminal is logged out (not when the user
    // said No).
    void logout(LogoutMode mode, std::function<void()> then = {});
    // A download status was set (command 600): ends a wait on that file.
    void fileStatusSet(const std::string &fileCode);
    bool loggingOut() const { return loggingOut_; }
    bool connecting() const { return connecting_; }
    bool waitingForFile() const { return static_cast<bool>(waitNext_); }
    // Stops a running download wait (the login answer arrives, a forced logout).
    void abortWait();

    // The PC clock is set from the partial login answer through this hook; tests replace it.
    static std::function<bool(int y, int mo, int d, int h, int mi, int s)> setClock;

    QTimer tmrLogin;

  private:
    void connectAddresses(std::vector<std::string> addresses);
    void tryAddress(size_t index);
    void connected();
    void connectFailed();
    void download(const std::string &code, const std::string &path, std::function<void(int)> next);
    void loginTick();
    void finishWait(int status);
    void partialLogin(const std::string &record);
    void fullLogin(const std::string &record);
    void fullLoginLoaded(const std::string &record);
    void makeUserFolder();
    void disconnectChannels(std::function<void()> then);
    void finishLogout(std::function<void()> then);
    // Runs work off the UI thread and hands its result back on the UI thread.
    void offThread(std::function<std::vector<std::string>()> work,
                   std::function<void(std::vector<std::string>)> done);

    LoginHost &main_;
    unsigned generation_ = 0;
    bool connecting_ = false;
    bool loggingOut_ = false;
    int hostIndex_ = 0;
    std::string request_;
    std::string hostText_;
    FixSettings fix_;
    std::vector<std::string> addresses_;
    std::function<void(int)> waitNext_;
    int ticks_ = 0;
    std::vector<class QThread *> threads_;
};
