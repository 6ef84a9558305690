// An independent FIX engine (QuickFIX) as the gateway of the interoperability tests: a FIX.4.3
// acceptor "GW" for the initiator "ME" that echoes every application message back. Plain C++
// types only, so that the C++20 tests never see QuickFIX's headers (they need C++14).
#pragma once

#include <string>

namespace qfpeer {

struct Counts {
    int logons = 0;
    int logouts = 0;
    int appIn = 0;          // application messages received (and echoed)
    int heartbeatsIn = 0;   // Heartbeats received
    int testReplies = 0;    // Heartbeats carrying the TestReqID "QF1"
    int rejectsIn = 0;      // Rejects received from the library
    int rejectsOut = 0;     // Rejects QuickFIX sent
    int resendsOut = 0;     // ResendRequests QuickFIX sent
    int gapFillsIn = 0;     // SequenceReset-GapFill received
    int resetsIn = 0;       // SequenceReset-Reset received
    std::string logoutText; // Text of the last Logout QuickFIX sent
};

class Peer {
  public:
    // Starts the acceptor on port (listening on loopback, see the test's bind()); logs to logDir.
    Peer(int port, const std::string &logDir);
    ~Peer();
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    Counts counts() const;
    // Sends a TestRequest "QF1".
    void sendTestRequest();
    // Makes QuickFIX expect a lower incoming number, so that it sees a gap and asks to resend.
    void lowerExpected(int k);
    int expectedIncoming();

  private:
    struct Impl;
    Impl *impl_;
};

// A QuickFIX initiator "ME" -> "GW" for the comparison benchmark: sends small U-type messages
// (the fields the library's test record carries) and waits for their echoes. Its message store
// is kept in memory, or with fileStore in files under logDir (written and synced per message,
// like the library's own resend store).
class Client {
  public:
    Client(int port, const std::string &logDir, bool fileStore = false);
    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool waitLogon(int timeoutMs);
    // One message out and its echo back; microseconds.
    double roundTripUs();
    // n messages with at most window of them unanswered; seconds for all echoes to arrive.
    double stream(int n, int window);

  private:
    struct Impl;
    Impl *impl_;
};

} // namespace qfpeer
