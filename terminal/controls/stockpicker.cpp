/*
 * Shows (code, name) pairs, kept in entries_, as combo items in the same order, so an item index
 * is also an entry index. A pick made from the list, by Enter (commitTyped) or by selectCode emits
 * codeChosen with the entry's code. code() reads the code back out of whatever text the box shows,
 * and commitTyped resolves that code to an exact entry or to the only entry its prefix leaves.
 */
#include "controls/stockpicker.h"

#include "controls/cp950.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>

StockPicker::StockPicker(QWidget *parent) : QComboBox(parent) {
    setEditable(true);
    // NoInsert keeps typed text out of the items, so items and entries_ stay index-aligned for
    // activated and selectCode.
    setInsertPolicy(QComboBox::NoInsert);
    // The completer filters the box's own items, and each item starts with its code, so matching
    // the start of an item is matching a code prefix.
    auto *completer = new QCompleter(model(), this);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setFilterMode(Qt::MatchStartsWith);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    setCompleter(completer);
    connect(lineEdit(), &QLineEdit::returnPressed, this, [this] { commitTyped(); });
    connect(this, &QComboBox::activated, this, [this](int i) {
        if (i >= 0 && i < static_cast<int>(entries_.size()))
            emit codeChosen(entries_[static_cast<std::size_t>(i)].first);
    });
}

void StockPicker::setEntryFormat(int codeWidth, std::string separator) {
    codeWidth_ = codeWidth;
    separator_ = std::move(separator);
    // Rebuilds the items in the new format from the same entries, which also clears the current
    // pick and the edit text.
    setEntries(std::move(entries_));
}

std::string StockPicker::entryText(const Entry &entry) const {
    std::string code = entry.first;
    // A code longer than codeWidth_ is kept whole and a shorter one is padded, e.g. width 6 turns
    // "6098" into "6098  ".
    if (codeWidth_ > 0 && code.size() < static_cast<std::size_t>(codeWidth_))
        code.resize(static_cast<std::size_t>(codeWidth_), ' ');
    return code + separator_ + entry.second;
}

void StockPicker::setEntries(std::vector<Entry> entries) {
    // Signals stay blocked while the items are torn down and refilled, so the rebuild reports no
    // index or text changes.
    const QSignalBlocker block(this);
    entries_ = std::move(entries);
    clear();
    for (const Entry &e : entries_)
        addItem(cp950::toUnicode(entryText(e)));
    setCurrentIndex(-1);
    clearEditText();
}

std::vector<int> StockPicker::matches(const std::string &prefix) const {
    std::vector<int> out;
    // The comparison is byte-wise and case-sensitive, and an empty prefix matches every entry.
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].first.compare(0, prefix.size(), prefix) == 0)
            out.push_back(static_cast<int>(i));
    return out;
}

namespace {
std::string trimmed(const std::string &s) {
    // Only spaces are trimmed, and a text of nothing but spaces gives an empty string.
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}
} // namespace

std::string StockPicker::code() const {
    const std::string text = cp950::fromUnicode(currentText());
    // The separator is looked for after the first character, so a code is never empty.
    const std::string sep = trimmed(separator_).empty() ? separator_ : trimmed(separator_);
    // With " - " the search is for "-": "6098 - 漢康" splits at index 5, and the trimmed "6098 "
    // gives "6098". An all-space separator is searched for as it stands, because trimming it would
    // leave nothing.
    const auto at = text.size() > 1 ? text.find(sep, 1) : std::string::npos;
    return trimmed(at == std::string::npos ? text : text.substr(0, at));
}

bool StockPicker::selectCode(const std::string &code) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first == code) {
            setCurrentIndex(static_cast<int>(i));
            setEditText(itemText(static_cast<int>(i)));
            emit codeChosen(code);
            return true;
        }
    }
    setCurrentIndex(-1);
    clearEditText();
    return false;
}

bool StockPicker::commitTyped() {
    const std::string typed = code();
    if (typed.empty()) return false;
    // An exact code wins before the prefix rule, so a code that is also the prefix of other codes
    // can still be picked.
    for (const Entry &e : entries_)
        if (e.first == typed) return selectCode(typed);
    const std::vector<int> left = matches(typed);
    // Zero or several prefix matches, e.g. "60" leaving 6098 and 6099, return false and leave the
    // typed text in place.
    if (left.size() != 1) return false;
    return selectCode(entries_[static_cast<std::size_t>(left.front())].first);
}
