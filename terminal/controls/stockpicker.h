// A stock pick list: an editable combo box of "code - name" entries. Typing shows the entries
// whose code starts with the typed text; Enter picks the entry of the typed code, or the only
// entry that the typed prefix leaves. The box knows no stocks of its own: the
// window hands it (code, name) pairs.
#pragma once

#include <QComboBox>

#include <string>
#include <utility>
#include <vector>

class StockPicker : public QComboBox {
    Q_OBJECT
  public:
    using Entry = std::pair<std::string, std::string>; // code, name (code page 950)

    explicit StockPicker(QWidget *parent = nullptr);

    // How an entry reads: the code left-aligned in codeWidth characters (0: as it is), the
    // separator, the name. The default is code + " - " + name.
    void setEntryFormat(int codeWidth, std::string separator);
    void setEntries(std::vector<Entry> entries);
    const std::vector<Entry> &entries() const { return entries_; }
    std::string entryText(const Entry &entry) const;

    // The entries whose code starts with the prefix, in list order.
    std::vector<int> matches(const std::string &prefix) const;
    // The code in the box: the text before the separator, or the whole trimmed text when it
    // has none (what the user typed). Code page 950.
    std::string code() const;
    // Picks the entry of a code (the box is cleared when there is none); false when none.
    bool selectCode(const std::string &code);
    // Picks the entry that the typed text names: the entry of that code, else the only entry
    // its prefix leaves. False (the text stays) when none or several remain.
    bool commitTyped();

  signals:
    // An entry was picked (by the list, by Enter or by selectCode).
    void codeChosen(const std::string &code);

  private:
    std::vector<Entry> entries_;
    int codeWidth_ = 0;
    std::string separator_ = " - ";
};
