// The comparison engine doing the codec benchmark's work: build and serialise, parse and
// iterate. Compiled on its own at the language level the engine's headers need.
#include "quickfix_work.h"

#include <quickfix/FieldNumbers.h>
#include <quickfix/FieldTypes.h>
#include <quickfix/Fields.h>
#include <quickfix/Message.h>

#include <string>

namespace qfwork {

namespace {
// Body values for tags 9001 to 9012 in tag order; entry i goes to tag 9001 + i, so the array
// length and the loop bound of 12 must agree.
const char *const kValues[12] = {"03",         "0801",   "00000001",   "102030",
                                 "0000",       "N00001", "2330  ",     "0012.50",
                                 "0000010000", "B",      "ABCDEFGHIJ", "0123456789"};
} // namespace

std::size_t buildAndSerialize(int seqNum) {
    FIX::Message m;
    FIX::Header &h = m.getHeader();
    h.setField(FIX::BeginString("FIX.4.3"));
    h.setField(FIX::MsgType("UP01"));
    h.setField(FIX::SenderCompID("BROKER01"));
    h.setField(FIX::TargetCompID("mirelMsgSvr"));
    h.setField(FIX::MsgSeqNum(seqNum));
    h.setField(FIX::SendingTime(FIX::UtcTimeStamp(), 0));
    for (int i = 0; i < 12; ++i)
        m.setField(9001 + i, kValues[i]);
    // The size counts the whole text, header and trailer included, so it varies with the digits of
    // seqNum and the sending time.
    return m.toString().size();
}

std::size_t parseAndIterate(const char *wire, std::size_t len) {
    FIX::Message m(std::string(wire, len), false);
    std::size_t bytes = 0;
    const FIX::Header &h = m.getHeader();
    // Header, body and trailer are separate field maps, each walked by its own loop; the body loop
    // alone would miss BeginString, MsgType and the trailer's fields.
    for (FIX::FieldMap::const_iterator i = h.begin(); i != h.end(); ++i)
        bytes += i->getString().size();
    for (FIX::FieldMap::const_iterator i = m.begin(); i != m.end(); ++i)
        bytes += i->getString().size();
    const FIX::Trailer &t = m.getTrailer();
    for (FIX::FieldMap::const_iterator i = t.begin(); i != t.end(); ++i)
        bytes += i->getString().size();
    return bytes;
}

} // namespace qfwork
