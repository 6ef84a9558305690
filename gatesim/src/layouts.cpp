/*
 * Reads and writes fixed-position fields of records. get and put slice a record by a RecField's
 * position and length, and profileFields gathers the profile's record fields so a test can compare
 * them with the profile. Only fields with a profile section are listed; the file-line tables
 * (section "") are left out.
 */
#include "layouts.h"

namespace gs {

std::string_view get(std::string_view rec, const RecField &f) {
    // A record that ends before the field starts yields an empty view instead of throwing from
    // substr.
    if (f.pos >= rec.size()) return {};
    // substr clamps at the record's end: a 26-byte record read with a field at position 24 of
    // length 6 gives just 2 bytes.
    return rec.substr(f.pos, f.len);
}

void put(std::string &rec, const RecField &f, std::string_view value) {
    // A short record is first extended with blanks up to the field's end, so replace always has a
    // full span to overwrite.
    if (rec.size() < f.pos + f.len) rec.resize(f.pos + f.len, ' ');
    std::string v(value.substr(0, f.len));
    // The value is cut to the field's width and then blank-padded: "AB" into a four-byte field
    // writes "AB  ", and "ABCDEF" writes "ABCD".
    v.resize(f.len, ' ');
    rec.replace(f.pos, f.len, v);
}

namespace lay {

// Entries are grouped by channel and function as in layouts.h; a field added to a record table
// must also be added here for the test to check it.
std::vector<RecField> profileFields() {
    return {
        hdr::prefix, hdr::funcCode, hdr::origin, hdr::time, hdr::status, login::userId,
        login::password, login::broker, login::version, fileRequest::code, uploadNotice::code,
        download::code, download::mode, upload::code, dataBlock::count,
        // the market's records
        orderQuery::stock, orderQuery::rest, orderAnswer::fileCode, quoteAnswer::fileCode,
        marketDataQuery::count, marketDataAnswer::fileCode, tradeAnswer::fileCode,
        orderChange::change, orderChange::stock, orderChange::orderNo, orderChange::broker,
        orderChange::seq, orderChange::kind, orderChange::side, orderChange::price,
        orderChange::qty, orderChange::time, quoteChange::stock, quoteChange::side,
        quoteChange::price, quoteChange::qty, bestQuote::stock, bestQuote::side, bestQuote::price,
        bestQuote::qty, tradePrice::stock, tradePrice::high, tradePrice::low, tradePrice::average,
        tradePrice::last, tradePrice::dayVolume, tradePrice::dayAmount, tradePrice::lastVolume,
        tradePrice::time, tradeNotice::kind, tradeNotice::counterBroker, tradeNotice::trader,
        tradeNotice::orderSeq, tradeNotice::account, tradeNotice::stock, tradeNotice::side,
        tradeNotice::price, tradeNotice::qty, tradeNotice::time, tradeNotice::filler,
        tradeNotice::tradeSeq,
        // the firm's quotations
        quoteEntry::resend, quoteEntry::seq, quoteEntry::stock, quoteEntry::side, quoteEntry::price,
        quoteEntry::sign, quoteEntry::volume, quoteDeletion::resend, quoteDeletion::seq,
        quoteDeletion::stock, quoteDeletion::side, quoteReply::reference, quoteReply::stock,
        quoteReply::remaining,
        // orders
        newOrder::resend, newOrder::seq, newOrder::broker, newOrder::terminal, newOrder::orderNo,
        newOrder::account, newOrder::stock, newOrder::unit, newOrder::side, newOrder::price,
        newOrder::qty, orderReduce::resend, orderReduce::seq, orderReduce::marketSeq,
        orderReduce::qty, orderDelete::resend, orderDelete::seq, orderDelete::marketSeq,
        orderReply::seq, orderReply::open, orderReply::marketSeq, firmOrderAnswer::fileCode,
        // market display and point-and-click dealing
        bestOrder::stock, bestOrder::side, bestOrder::price, bestOrder::qty,
        marketTotals::previousIndex, marketTotals::currentIndex, marketTotals::shares,
        marketTotals::amount, marketTotals::trades, fundTotals::shares, fundTotals::amount,
        fundTotals::trades, bestQuoteQuery::stock, bestQuoteQuery::rest, bestQuoteAnswer::fileCode,
        dealRequest::resend, dealRequest::seq, dealRequest::tradeNo, dealRequest::marketSeq,
        dealRequest::qty, dealReply::seq, dealReply::tradeNo, dealReply::marketSeq,
        // contacts and reports
        firmContact::broker, firmContact::contact, firmContact::area, firmContact::phone,
        firmContact::ext, stockContact::stock, stockContact::contact, stockContact::area,
        stockContact::phone, stockContact::ext, reportList::weekday,
        // user maintenance
        userChange::userNo, userChange::userId, userChange::password, userChange::brokerNo,
        userChange::chineseName, userChange::lastName, userChange::firstName, userChange::area,
        userChange::phone, userChange::ext, userChange::nextPermission, userChange::status,
        userChange::nextStatus, userChange::action};
}

} // namespace lay
} // namespace gs
