/*
 * Runs the acceptor side of a FIX 4.3 session as a state machine driven by three inputs. onBytes
 * cuts the received stream into frames, handle checks and parses each message, handleLogon
 * validates the first one, and onTimer runs heartbeats, test requests and deadlines. Every
 * outgoing session message goes through sendSession, which stamps MsgSeqNum from nextOut_ via the
 * shared gl::fixs_t context; application messages go through packCtx and then sendApp. All output
 * is appended to out_ for the caller to drain, and once state_ is Closed no further input is
 * handled.
 */
#include "acceptor.h"

#include "clock.h"
#include "fixmsg.h"
#include "frame.h"
#include "text.h"

#include <cstring>

namespace gs {

// The has* flags tell an absent or non-numeric tag apart from a real value, since the ints default
// to 0.
struct Acceptor::Fields {
    std::string type, sender, target, hb, enc, testReqId, text, reset, possDup;
    int seq = 0, beginSeq = 0, endSeq = 0, newSeq = 0;
    bool hasSeq = false, hasTarget = false, hasSender = false, hasHb = false, hasBegin = false,
         hasEnd = false, hasNewSeq = false;
};

namespace {

// Accepts only 1 to 9 decimal digits with no sign, so the value stays below 10^9 and cannot
// overflow int; "0042" gives 42, while "-1" and "1234567890" fail.
bool toInt(const std::string &s, int *out) {
    if (s.empty() || s.size() > 9) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

// Checks the CheckSum field against the bytes before it.
bool checksumOk(std::string_view wire) {
    // The sum runs over every byte up to and including the SOH before "10=" and is compared modulo
    // 256 with the digits after it; for "...SOH10=007SOH" the check is sum % 256 == 7.
    std::size_t pos = wire.rfind("\x01"
                                 "10=");
    if (pos == std::string_view::npos) return false;
    unsigned sum = gl::fixCheckSum(wire.data(), static_cast<int>(pos + 1));
    std::string_view digits = wire.substr(pos + 4);
    // The trailing SOH is optional, so a message ending right after the digits is still checked.
    if (!digits.empty() && digits.back() == '\x01') digits.remove_suffix(1);
    int v = 0;
    if (digits.empty() || !toInt(std::string(digits), &v)) return false;
    return static_cast<unsigned>(v) == sum % 256;
}

std::string utcStamp() {
    gl::clkTime t = gl::clkNow();
    std::tm tm = gl::clkUtc(t.sec);
    char buf[96];
    // SendingTime is UTC in the form YYYYMMDD-HH:MM:SS, without milliseconds.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

} // namespace

Acceptor::Acceptor(const AcceptorConfig &cfg, Hooks hooks, std::int64_t nowMs)
    : cfg_(cfg), hooks_(std::move(hooks)), ctx_(std::make_unique<gl::fixs_t>()) {
    // Version and sender CompID are fixed here; the target CompID is filled in from the Logon.
    ctx_->marker = gl::kFixsMarker;
    ctx_->version = 43;
    std::snprintf(ctx_->senderCompId, sizeof ctx_->senderCompId, "%s", cfg_.compId.c_str());
    lastRecv_ = lastSent_ = nowMs;
}

Acceptor::~Acceptor() {
    gl::sessCipherFree(cipher_);
}

void Acceptor::log(const std::string &line) {
    if (hooks_.log) hooks_.log(line);
}

gl::fixs_t *Acceptor::packCtx() {
    // nextOut_ is not advanced here; sendApp advances it only once the message is queued, so a
    // message packed but never sent leaves the number free for the next one.
    ctx_->outSeqNum.store(nextOut_);
    return ctx_.get();
}

void Acceptor::queue(std::string_view wire, std::int64_t nowMs) {
    out_.append(wire);
    lastSent_ = nowMs;
}

void Acceptor::sendSession(const char *type,
                           std::initializer_list<std::pair<int, std::string>> body,
                           std::int64_t nowMs, int seqOverride) {
    gl::fixmsg_t msg;
    gl::FixAllocMsg(&msg);
    gl::FixHdrSet(&msg, 35, static_cast<int>(std::strlen(type)), type);
    // With seqOverride the message is a resend: PossDupFlag Y and OrigSendingTime are added, and
    // nextOut_ is left unchanged at the end.
    if (seqOverride > 0) {
        std::string stamp = utcStamp();
        gl::FixHdrSet(&msg, 43, 1, "Y");
        gl::FixHdrSet(&msg, 122, static_cast<int>(stamp.size()), stamp.c_str());
    }
    // Empty values are dropped, so callers pass optional fields such as ResetSeqNumFlag or Text as
    // empty strings.
    for (const auto &[tag, value] : body)
        if (!value.empty()) gl::FixBdyAdd(&msg, tag, static_cast<int>(value.size()), value.data());
    // The packer takes MsgSeqNum from the shared context, so it must be set before packing.
    ctx_->outSeqNum.store(seqOverride > 0 ? seqOverride : nextOut_);
    char buf[gl::kFixMaxBody + 64];
    int n = -1;
    if (msg.bodyLen > 0) {
        n = gl::FixPackMsg(ctx_.get(), &msg, buf, gl::kFixMaxBody);
    } else {
        // The packer refuses an empty body; a bare Heartbeat or Logout is built the same way
        // by hand.
        const std::string soh(1, '\x01');
        // BodyLength counts exactly the bytes of hdr, from after the "9=" field up to the
        // checksum; the checksum then covers every byte before "10=".
        std::string hdr = "35=" + std::string(type) + soh + "49=" + ctx_->senderCompId + soh +
                          "56=" + ctx_->targetCompId + soh +
                          "34=" + std::to_string(ctx_->outSeqNum.load()) + soh +
                          "52=" + utcStamp() + soh;
        std::string head = "8=FIX.4.3" + soh + "9=" + std::to_string(hdr.size()) + soh + hdr;
        char sum[16];
        std::snprintf(sum, sizeof sum, "10=%03u\x01",
                      gl::fixCheckSum(head.data(), static_cast<int>(head.size())));
        head += sum;
        if (head.size() < sizeof buf) {
            std::memcpy(buf, head.data(), head.size());
            n = static_cast<int>(head.size());
        }
    }
    gl::FixFreeMsg(&msg);
    // A message that failed to pack or did not fit returns here, before its sequence number is
    // consumed.
    if (n <= 0) {
        log(std::string("cannot pack session message ") + type);
        return;
    }
    if (seqOverride <= 0) ++nextOut_;
    if (hooks_.traffic) hooks_.traffic('>', std::string_view(buf, static_cast<std::size_t>(n)));
    queue(std::string_view(buf, static_cast<std::size_t>(n)), nowMs);
}

bool Acceptor::sendApp(std::string_view fix, std::int64_t nowMs) {
    if (state_ != State::LoggedOn) return false;
    // The traffic hook sees the plain message, before encipherment.
    if (hooks_.traffic) hooks_.traffic('>', fix);
    if (encrypt_ == '2') {
        // The buffer is twice the body limit to leave room for the enciphered form.
        char buf[2 * gl::kFixMaxBody + 64];
        int n =
            gl::sessEncipher(cipher_, fix.data(), static_cast<int>(fix.size()), buf, sizeof buf);
        if (n <= 0) {
            log("cannot encipher message, rc(" + std::to_string(n) + ")");
            return false;
        }
        queue(std::string_view(buf, static_cast<std::size_t>(n)), nowMs);
    } else {
        queue(fix, nowMs);
    }
    // A failed encipherment returned above, leaving this number for the next message.
    ++nextOut_;
    return true;
}

void Acceptor::logout(const std::string &text, std::int64_t nowMs) {
    if (state_ == State::Closed) return;
    // Before Logon there is no peer CompID, so the connection closes without a Logout.
    if (state_ == State::AwaitLogon) {
        state_ = State::Closed;
        return;
    }
    sendSession("5", {{58, text}}, nowMs);
    state_ = State::LoggingOut;
    // onTimer closes the session once this deadline passes without the terminal's answer.
    logoutDeadline_ = nowMs + cfg_.logoutWaitMs;
}

void Acceptor::holdSilence(std::int64_t nowMs) {
    // Counts the terminal as heard from now and drops any outstanding TestRequest, so onTimer
    // neither sends one nor closes for silence.
    lastRecv_ = nowMs;
    testSent_ = 0;
}

void Acceptor::flushLog() {
    // Only chunks counted since the last line are reported; after 5 chunks, for example, the line
    // at chunk 4 leaves one unreported, so the totals are logged again.
    if (garbageChunks_ > garbageLogged_)
        log("ignored " + std::to_string(garbageBytes_) + " garbled bytes in " +
            std::to_string(garbageChunks_) + " chunks");
    garbageLogged_ = garbageChunks_;
}

void Acceptor::onGarbage(std::size_t bytes, int fault, std::int64_t nowMs) {
    garbageBytes_ += bytes;
    ++garbageChunks_;
    // 1, 2, 4, 8, ... chunks: a flood of garbage costs a few lines, not one a chunk.
    if ((garbageChunks_ & (garbageChunks_ - 1)) == 0) {
        log("ignore " + std::to_string(bytes) + " garbled bytes" +
            (garbageChunks_ > 1 ? " (" + std::to_string(garbageBytes_) + " bytes in " +
                                      std::to_string(garbageChunks_) + " chunks so far)"
                                : std::string()));
        garbageLogged_ = garbageChunks_;
    }
    // Only a frame with a fault is answered, once per run of garbage and only while logged on;
    // RefSeqNum is the next expected number because the garbled message's own number cannot be
    // read.
    if (fault == 0 || garbageAnswered_ || state_ != State::LoggedOn) return;
    garbageAnswered_ = true;
    const char *text = fault == static_cast<int>(FrameFault::TooLong)
                           ? "Message longer than 2047 bytes"
                           : "Garbled message header";
    sendSession("3", {{45, std::to_string(nextIn_)}, {373, "99"}, {58, text}}, nowMs);
}

void Acceptor::onBytes(std::string_view data, std::int64_t nowMs) {
    in_.append(data);
    // Reading stops while out_ holds at least pauseAt_ bytes, leaving frames in in_ until pump is
    // called after the output drains.
    while (state_ != State::Closed && !in_.empty() && out_.size() < pauseAt_) {
        Frame f = frameNext(in_);
        if (f.kind == FrameKind::NeedMore) break;
        if (f.kind == FrameKind::Garbage) {
            onGarbage(f.size, static_cast<int>(f.fault), nowMs);
            in_.erase(0, f.size);
            continue;
        }
        // A whole message ends the garbage run: its summary is flushed, and the counters and the
        // one-Reject latch start over.
        if (garbageChunks_ > 0) {
            flushLog();
            garbageBytes_ = garbageChunks_ = garbageLogged_ = 0;
            garbageAnswered_ = false;
        }
        std::string wire = in_.substr(0, f.size);
        in_.erase(0, f.size);
        // Only whole frames update lastRecv_, so garbage does not count as the terminal being
        // alive.
        lastRecv_ = nowMs;
        handle(wire, nowMs);
    }
    // An oversized unfinished input is cut to its last four bytes so memory stays bounded.
    if (in_.size() > 64 * 1024) // a peer that never completes a message
        in_.erase(0, in_.size() - 4);
}

void Acceptor::handle(std::string_view wireIn, std::int64_t nowMs) {
    std::string wire(wireIn);
    char type[32];
    if (!gl::getFixMsgTypeFromFixMsg(wire.c_str(), type, sizeof type)) {
        log("ignore message without MsgType");
        return;
    }
    bool session = gl::fixIsSessionMsgType(type, std::strlen(type));
    // Session messages are handled in plain form even under EncryptMethod 2; application messages
    // are deciphered first, and the checksum is checked on the deciphered bytes.
    if (!session && encrypt_ == '2') {
        char buf[gl::kFixMaxBody * 2 + 64];
        int n =
            gl::sessDecipher(cipher_, wire.data(), static_cast<int>(wire.size()), buf, sizeof buf);
        if (n <= 0) {
            log("ignore message that cannot be deciphered, rc(" + std::to_string(n) + ")");
            return;
        }
        wire.assign(buf, static_cast<std::size_t>(n));
    }
    if (!checksumOk(wire)) {
        log("ignore message with a wrong checksum");
        return;
    }
    if (hooks_.traffic) hooks_.traffic('<', wire);

    Fields f;
    {
        gl::fixmsg_t msg;
        gl::FixAllocMsg(&msg);
        // A message longer than kFixMaxBody is refused before it is parsed.
        if (wire.size() > static_cast<std::size_t>(gl::kFixMaxBody) ||
            gl::FixParseMsg(&msg, "", static_cast<int>(wire.size()), wire.data()) != 0) {
            gl::FixFreeMsg(&msg);
            log("ignore message that cannot be parsed");
            return;
        }
        char val[gl::kFixMaxBody + 1];
        for (;;) {
            int tag = 0, bin = 0;
            // A positive return is the value's length; zero or a negative value ends the loop, and
            // a negative one is logged only if MsgType has not been read.
            int n = gl::FixMsgGet(&msg, &tag, sizeof val, val, &bin);
            if (n <= 0) {
                if (n < 0 && f.type.empty())
                    log("malformed field in message, rc(" + std::to_string(n) + ")");
                break;
            }
            std::string v(val, static_cast<std::size_t>(n));
            switch (tag) {
            case 35:
                f.type = v;
                break;
            case 34:
                f.hasSeq = toInt(v, &f.seq);
                break;
            case 49:
                f.sender = v;
                f.hasSender = true;
                break;
            case 56:
                f.target = v;
                f.hasTarget = true;
                break;
            case 108:
                f.hb = v;
                f.hasHb = true;
                break;
            case 98:
                f.enc = v;
                break;
            case 112:
                f.testReqId = v;
                break;
            case 58:
                f.text = v;
                break;
            case 141:
                f.reset = v;
                break;
            case 43:
                f.possDup = v;
                break;
            case 7:
                f.hasBegin = toInt(v, &f.beginSeq);
                break;
            case 16:
                f.hasEnd = toInt(v, &f.endSeq);
                break;
            case 36:
                f.hasNewSeq = toInt(v, &f.newSeq);
                break;
            default:
                break;
            }
        }
        gl::FixFreeMsg(&msg);
    }
    if (f.type.empty()) {
        log("ignore message whose fields cannot be read");
        return;
    }

    // Before logon only a Logon is accepted; anything else closes the connection without an
    // answer.
    if (state_ == State::AwaitLogon) {
        if (f.type != "A") {
            log("first message is not a Logon (" + f.type + "), closing");
            state_ = State::Closed;
            return;
        }
        handleLogon(f, nowMs);
        return;
    }

    if (!f.hasSeq) {
        // Without a MsgSeqNum there is nothing to refer to, so RefSeqNum is 0.
        sendSession("3", {{45, "0"}, {373, "1"}, {58, "missing MsgSeqNum(34) tag"}, {371, "34"}},
                    nowMs);
        return;
    }
    if (!f.hasTarget || f.target != cfg_.compId) {
        sendSession(
            "3",
            {{45, std::to_string(f.seq)}, {373, "9"}, {58, "Wrong TargetCompID(56)"}, {371, "56"}},
            nowMs);
        return;
    }
    // A gap or repeat is only logged: nextIn_ follows the received number, so receiving 9 when 7
    // was expected sets nextIn_ to 10 and nothing is requested.
    if (f.seq != nextIn_)
        log("incoming MsgSeqNum " + std::to_string(f.seq) + ", expected " +
            std::to_string(nextIn_));
    nextIn_ = f.seq + 1;
    if (testSent_ != 0) testSent_ = 0; // anything from the terminal proves the line is alive

    const std::string &t = f.type;
    if (t == "0") {
        return;
    } else if (t == "1") {
        if (f.testReqId.empty())
            sendSession("3",
                        {{45, std::to_string(f.seq)},
                         {373, "1"},
                         {58, "TestReqID is missing on TestRequest message"},
                         {371, "112"}},
                        nowMs);
        else
            sendSession("0", {{112, f.testReqId}}, nowMs);
    } else if (t == "2") {
        // Nothing is stored for resending: gap-fill the whole range.
        int begin = f.hasBegin && f.beginSeq > 0 ? f.beginSeq : 1;
        // The SequenceReset carries the requested begin as its own MsgSeqNum and NewSeqNo
        // nextOut_. With nextOut_ 7 and BeginSeqNo 3 it sends 34=3 and 36=7 with GapFill, and
        // nextOut_ stays 7. A begin at or past nextOut_ gets no answer.
        if (begin < nextOut_)
            sendSession("4", {{36, std::to_string(nextOut_)}, {123, "Y"}}, nowMs, begin);
    } else if (t == "3") {
        log("terminal sent a Reject: " + f.text);
    } else if (t == "4") {
        // A usable NewSeqNo overrides the f.seq + 1 set above; 0 or a missing value keeps it.
        if (f.hasNewSeq && f.newSeq > 0) nextIn_ = f.newSeq;
    } else if (t == "5") {
        // A Logout while LoggingOut answers ours; otherwise the terminal started it and gets a
        // bare Logout back. Either way the session closes.
        if (state_ == State::LoggingOut) {
            log("terminal confirmed the logout");
        } else {
            log("terminal logs out" + (f.text.empty() ? std::string() : ": " + f.text));
            sendSession("5", {}, nowMs);
        }
        state_ = State::Closed;
    } else if (t == "A") {
        // A repeated Logon on a logged-on session is rejected but does not close it.
        sendSession("3", {{45, std::to_string(f.seq)}, {58, "Garbled Logon"}}, nowMs);
    } else if (t[0] == 'U') {
        if (hooks_.onApp) hooks_.onApp(wire);
    } else {
        sendSession(
            "3", {{45, std::to_string(f.seq)}, {373, "11"}, {58, "Invalid MsgType"}, {371, "35"}},
            nowMs);
    }
}

void Acceptor::refuseLogon(const Fields &f, int reason, int refTag, const char *text) {
    log(std::string("logon refused: ") + text);
    // The Reject goes to the terminal's own SenderCompID only when it is printable and fits
    // targetCompId; otherwise it goes to UNKNOWN.
    std::snprintf(ctx_->targetCompId, sizeof ctx_->targetCompId, "%s",
                  isPrintableAscii(f.sender) && f.sender.size() < sizeof ctx_->targetCompId
                      ? f.sender.c_str()
                      : "UNKNOWN");
    sendSession("3",
                {{45, std::to_string(f.seq)},
                 {373, std::to_string(reason)},
                 {58, text},
                 {371, std::to_string(refTag)}},
                0);
    state_ = State::Closed;
}

void Acceptor::handleLogon(const Fields &f, std::int64_t nowMs) {
    // Checks run in this order, and the first failure picks the reason, refTag and text of the
    // Reject.
    if (!f.hasTarget || f.target != cfg_.compId)
        return refuseLogon(f, 9, 56, "Wrong TargetCompID(56)");
    if (f.hasSender && !f.sender.empty() && !isPrintableAscii(f.sender)) {
        // Never echoed or logged as it stands: a line break in it would forge log lines.
        log("logon refused: SenderCompID(49) \"" + escapeForLog(f.sender) +
            "\" is not printable ASCII");
        std::snprintf(ctx_->targetCompId, sizeof ctx_->targetCompId, "%s", "UNKNOWN");
        sendSession("5", {{58, "SenderCompID(49) must be printable ASCII"}}, nowMs);
        state_ = State::Closed;
        return;
    }
    // SenderCompID must be 1 to 16 bytes long and, when cfg_.senders is non-empty, one of its
    // entries.
    if (!f.hasSender || f.sender.empty() || f.sender.size() > 16 ||
        (!cfg_.senders.empty() && cfg_.senders.count(f.sender) == 0))
        return refuseLogon(f, 9, 49, "Access denied: invalid SenderCompID(49)");
    // A missing EncryptMethod counts as 0; 98=2 passes only with allowDes, and any other value is
    // refused.
    std::string enc = f.enc.empty() ? "0" : f.enc;
    if (!((enc == "0" && cfg_.allowPlain) || (enc == "2" && cfg_.allowDes)))
        return refuseLogon(f, 5, 98, "Access denied: invalid EncryptMethod(98)");
    int hb = 0;
    // HeartBtInt must be digits only and at least minHeartBtInt; with the default 1, "30" passes
    // while "0" and "-5" fail.
    if (!f.hasHb || !toInt(f.hb, &hb) || hb < cfg_.minHeartBtInt)
        return refuseLogon(f, 5, 108, "Invalid logon message, refTag(108)");
    if (!f.hasSeq) return refuseLogon(f, 1, 34, "missing MsgSeqNum(34) tag");

    peer_ = f.sender;
    std::snprintf(ctx_->targetCompId, sizeof ctx_->targetCompId, "%s", peer_.c_str());
    encrypt_ = enc[0];
    hb_ = hb;
    if (encrypt_ == '2') {
        // DES needs an 8-byte key and a created cipher; without either, the Logon is refused like
        // an unsupported EncryptMethod.
        if (cfg_.desKey.size() != 8)
            return refuseLogon(f, 5, 98, "Access denied: invalid EncryptMethod(98)");
        cipher_ = gl::sessCipherNew(reinterpret_cast<const unsigned char *>(cfg_.desKey.data()));
        if (!cipher_) return refuseLogon(f, 5, 98, "Access denied: invalid EncryptMethod(98)");
    }
    // ResetSeqNumFlag restarts only the outgoing numbers; incoming numbering follows the Logon's
    // own MsgSeqNum.
    bool reset = f.reset == "Y" || f.reset == "y";
    if (reset) nextOut_ = 1;
    nextIn_ = f.seq + 1;
    state_ = State::LoggedOn;
    log("logon of " + peer_ + ", HeartBtInt " + std::to_string(hb_) +
        (encrypt_ == '2' ? ", DES" : ", plain"));
    // The answer echoes HeartBtInt and EncryptMethod, and carries ResetSeqNumFlag Y only when
    // asked, because sendSession drops the empty value.
    sendSession(
        "A", {{108, std::to_string(hb_)}, {98, std::string(1, encrypt_)}, {141, reset ? "Y" : ""}},
        nowMs);
}

void Acceptor::onTimer(std::int64_t nowMs) {
    if (state_ == State::LoggingOut) {
        if (nowMs >= logoutDeadline_) {
            log("no answer to our Logout, closing");
            state_ = State::Closed;
        }
        return;
    }
    if (state_ != State::LoggedOn || hb_ <= 0) return;
    // With hb_ 30: grace is 3000 ms, a Heartbeat goes out after 27000 ms without sending, a
    // TestRequest after 34000 ms without receiving, and a Logout 34000 ms after an unanswered
    // TestRequest. Grace is at least 1000 ms, so hb_ 1 sends a Heartbeat every 500 ms.
    std::int64_t hbMs = hb_ * 1000LL;
    std::int64_t grace = (hb_ / 10 > 1 ? hb_ / 10 : 1) * 1000LL;
    std::int64_t sendEvery = hbMs - grace > 500 ? hbMs - grace : 500;
    if (nowMs - lastSent_ >= sendEvery) sendSession("0", {}, nowMs);
    // testSent_ holds the time the TestRequest went out; any accepted message from the terminal
    // resets it to 0 in handle.
    if (testSent_ == 0) {
        if (nowMs - lastRecv_ > hbMs + grace + 1000) {
            testSent_ = nowMs;
            // TestReqID is built before sending, so it carries the TestRequest's own MsgSeqNum.
            sendSession("1", {{112, "GS" + std::to_string(nextOut_)}}, nowMs);
        }
    } else if (nowMs - testSent_ > hbMs + grace + 1000) {
        log("terminal silent after TestRequest, closing");
        // Closed takes effect at once; the Logout stays in out_ for the server to write before it
        // closes.
        sendSession("5", {{58, "HeartBeat Timeout"}}, nowMs);
        state_ = State::Closed;
    }
}

} // namespace gs
