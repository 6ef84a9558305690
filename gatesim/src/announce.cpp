/*
 * Formats announcement lines for the bulletin and serves the "announce" control verb, which
 * appends them to catalogue file "030". announceCommand reads the current bulletin and numbers the
 * new announcement one after its last line's number. It cuts the title and each '|'-separated text
 * line into pieces with cut, formats them with bulletinLines and stores the whole bulletin back as
 * generated content. When attach and install have both run, it then sends a 0512 notice to every
 * logged-in peer.
 */
#include "announce.h"

#include "business.h"
#include "catalog.h"
#include "simclock.h"
#include "text.h"

namespace gs {
namespace {

// Width of each line's text field: cut splits to it and bulletinLines pads to it, so the text part
// is always exactly 60 bytes.
constexpr std::size_t kTextWidth = 60;

// A byte in this range is taken as the first byte of a two-byte character, so cut keeps it
// together with the following byte.
bool lead(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

// Pieces of at most width bytes, never splitting a double-byte character.
std::vector<std::string> cut(const std::string &text, std::size_t width) {
    std::vector<std::string> out;
    std::string piece;
    // A lead byte at the very end has no partner and is taken alone; with width 60, 59 bytes held
    // and a two-byte character next, the 59-byte piece is closed and the character starts the next
    // piece.
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t step =
            lead(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
        if (piece.size() + step > width) {
            out.push_back(piece);
            piece.clear();
        }
        piece.append(text, i, step);
        i += step;
    }
    // Empty text still yields one empty piece, so an empty line or title still produces one
    // bulletin line.
    if (!piece.empty() || out.empty()) out.push_back(piece);
    return out;
}

} // namespace

// The first piece (the title's first) is marked "01" and every later piece "02", including
// continued title pieces; a 70-byte title with no lines gives two lines, "01" then "02".
std::vector<std::string> bulletinLines(int number, int category, const std::string &title,
                                       const std::vector<std::string> &lines,
                                       const std::string &hhmmss, const std::string &yyyymmdd) {
    std::vector<std::string> texts = cut(title, kTextWidth);
    for (const std::string &l : lines)
        for (std::string &piece : cut(l, kTextWidth))
            texts.push_back(std::move(piece));
    std::vector<std::string> out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        out.push_back(padLeft(std::to_string(number), 4) + (i == 0 ? "01" : "02") +
                      padLeft(std::to_string(category), 2) + padRight(hhmmss, 6) +
                      padRight(yyyymmdd, 8) + std::string(8, ' ') + "0000" +
                      padRight(texts[i], kTextWidth));
    }
    return out;
}

// Keeps the number of the last line whose first four bytes are all digits; other lines are
// skipped, so a bulletin with no such line gives 0.
int lastBulletinNumber(const std::string &bulletin) {
    int last = 0;
    for (std::string_view l : splitLines(bulletin)) {
        std::string_view n = field(l, 0, 4);
        if (n.size() == 4 && isDigits(n)) last = std::stoi(std::string(n));
    }
    return last;
}

AnnounceServer::AnnounceServer(Catalog &catalog, const Clock &clock)
    : catalog_(catalog), clock_(clock) {}

// Keeps the business for building the 0512 notice; the registered lambda captures this, so the
// server must outlive the control table entry.
void AnnounceServer::install(Business &biz, ControlTable &ctl) {
    biz_ = &biz;
    ctl.add("announce", {name(),
                         "  announce <category> <title> [line|line...]  append an announcement "
                         "to \"030\"\n"
                         "                                    and send 0512 to every session\n",
                         [this](const std::string &line) { return announceCommand(line); }});
}

std::string AnnounceServer::announceCommand(const std::string &line) {
    const std::string category = wordOf(line, 1), title = wordOf(line, 2);
    // The category must be one or two digits and a title must follow; otherwise nothing is
    // written.
    if (category.empty() || category.size() > 2 || !isDigits(category) || title.empty())
        return "ERR usage: announce <category 1-99> <title> [line|line...]\n";
    std::string bulletin;
    // A failed read counts as an empty bulletin, so the first announcement gets number 1.
    if (catalog_.read("030", &bulletin) != Catalog::Result::Ok) bulletin.clear();
    const int number = lastBulletinNumber(bulletin) + 1;
    // The number field holds four digits, so 9999 is the last number accepted.
    if (number > 9999) return "ERR the bulletin is full\n";
    std::vector<std::string> texts;
    const std::string rest(trim(restAfter(line, 3)));
    if (!rest.empty()) texts = splitCp950(rest, '|');
    // Without this the first new line would run on from the bulletin's last line.
    if (!bulletin.empty() && bulletin.back() != '\n') bulletin += "\r\n";
    for (const std::string &l : bulletinLines(number, std::stoi(category), title, texts,
                                              clock_.hhmmss(), clock_.yyyymmdd()))
        bulletin += l + "\r\n";
    catalog_.setGenerated("030", bulletin);
    int sent = 0;
    // Without an attached gateway or installed business the bulletin is still updated and 0
    // sessions are reported; only sends that return true are counted.
    if (gw_ && biz_) {
        const std::string rec = biz_->notice("0512", "0000");
        for (Peer *p : gw_->peers())
            if (p->loggedIn && gw_->sendRecord(p->id, rec)) ++sent;
    }
    return "OK announcement " + std::to_string(number) + ", 0512 sent to " + std::to_string(sent) +
           " session(s)\n";
}

} // namespace gs
