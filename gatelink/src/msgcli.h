// Message channel client: the five msgCli* exports of gatelink.h over the session engine.
//
// A handle owns an engine context (its session runs on two threads of the engine) and the
// layout profile read at connect. msgCliSend converts a record by the message table and the
// profile into a FIX message and hands it to the session over the AP channel; msgCliRecv takes
// the next forwarded application message and converts it back into a record.
//
// Secret columns: a profile section may list columns whose values must never appear in a log,
// with the optional key "secretCols" (column names, i.e. FIX field numbers, separated by blanks
// or commas), e.g. "secretCols = 554". Their values are shown as asterisks in the traffic
// lines, in every engine line that quotes a message, on standard output and in this unit's own
// lines that quote a record.
//
// Handles issued are remembered, so a released handle is recognised without touching its
// memory (msgCliFixDisconn reports -2 for it).
//
// Wake-up: each handle has an eventfd that msgCliRecv polls next to the AP channel. Any thread
// may write to it (msgCliRecvWake) while the handle is open; the write happens under the
// registry lock and the release closes the eventfd only after the handle has left the registry
// under that lock, so a wake never touches a released handle. msgCliRecv drains it whenever its
// poll finds it readable and then returns what it would have returned without the wake (0 when
// nothing else arrived).
#pragma once

#include "fixproto.h"
#include "gatelink.h"

#include <cstdint>

namespace gl {

struct pfProfile;
struct ZelConvEntry;
struct secretCols;

inline constexpr std::uint32_t kMsgCliOpen = 25355645;
inline constexpr std::uint32_t kMsgCliClosed = 92646269;
inline constexpr int kMsgCliHostMax = 255;
inline constexpr int kMsgCliProfilePathMax = 255;
inline constexpr int kMsgCliFixBuf = 2048;
inline constexpr char kSecretColsKey[] = "secretCols";

// Secret columns of every record of a conversion table, read from a loaded profile. nullptr
// when the profile marks none (or out of memory).
secretCols *secretColsLoad(pfProfile *profile, bool fileTable);
void secretColsFree(secretCols *sc);
// fixTrafficMaskFn: replaces the values of the secret fields of the message's MsgType with
// asterisks (ctx is the secretCols).
void secretColsMaskMsg(const fixs_t *fs, char *msg, int len, void *ctx);
// Replaces the secret columns of a record of the given row with asterisks, in place.
void secretColsMaskRecord(const secretCols *sc, const ZelConvEntry *row, char *rec, int len);

} // namespace gl

// The handle behind msgCliHdl. Only the message channel unit reads it.
struct msgCliHandle {
    std::uint32_t marker = 0; // kMsgCliOpen while open
    char host[gl::kMsgCliHostMax + 1] = {};
    int port = 0;
    int heartbeat = 0;
    char profilePath[gl::kMsgCliProfilePathMax + 1] = {};
    gl::fixs_t fs;
    gl::pfProfile *profile = nullptr;
    gl::secretCols *secrets = nullptr;
    int wakeFd = -1; // eventfd; written by msgCliRecvWake, drained by msgCliRecv
};
