// Reference data of the terminal: stocks ("017"), recommending brokers ("008"), brokers ("002"),
// currency names ("DollarName") and result-code texts ("error.tbl"), loaded from the system data
// folder, with the lookups the windows use to show names for codes and fill their code boxes.
// All texts are code page 950 bytes, trimmed. A line shorter than its layout's minimum is skipped
// with an error log line; a longer minimum-length line that ends inside a field gives the
// missing fields empty (nothing is read past a line's end). A missing file shows its dialog
// through the dialog service. UI thread only.
#pragma once

#include "shell/edition.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

class QComboBox;
class QListWidget;

struct TStockRec {
    std::string code;         // 1-6
    std::string industry;     // 7-8
    std::string name;         // 9-24
    std::string netValue;     // 25-31
    std::string progressDate; // 32-39, yyyymmdd ("0" or empty: none)
    std::string progressCode; // 40
    std::string foreign;      // "外國" when positions 76-77 are not blank, else empty
    std::string currency;     // 78-80 ("TWD" local)
};

struct TBrokerRec {
    std::string code;                           // 6-9
    std::string name;                           // 10-19
    std::string fieldA, fieldB, fieldC, fieldD; // 21-30, 31-33, 34-43, 44-48 (kept, not used)
};

struct TIntroBrokerRec {
    std::string stockCode;  // 1-6
    std::string brokerCode; // 7-10
    std::string trader;     // 11-20: the recommending broker's contact person for the stock
    std::string areaCode;   // 21-23
    std::string phone;      // 24-33
    std::string extension;  // 34-38
};

class ReferenceData {
  public:
    ReferenceData() = default;
    ReferenceData(std::string systemDataFolder, Edition edition);

    // The folder the files are read from (with a trailing "/") and the edition.
    void setFolder(std::string systemDataFolder) { folder_ = std::move(systemDataFolder); }
    void setEdition(Edition edition) { edition_ = edition; }
    const std::string &folder() const { return folder_; }

    // Declaration edition: the brokers only, with their result. Trading edition: stocks,
    // recommending brokers, brokers and currency names in this order; the result is the currency
    // names' (the others report their own problems).
    bool LoadReferenceData();
    bool LoadStocks();
    bool LoadIntroBrokers();
    bool LoadBrokers();
    bool LoadCurrencyNames();
    // Loads "error.tbl" (any case of the name) and adds "05210001=使用者檔案為空檔" and
    // "05210002=無權限取得使用者設定檔". False when the file is missing (the two entries are
    // added all the same).
    bool LoadErrorTable();
    // Adds one key=text entry to the error table (an existing key keeps its first text).
    void AddErrorText(const std::string &key, const std::string &text);

    // Lookups (codes are trimmed first).
    std::string StockName(std::string_view code) const;         // unknown: ""
    std::string StockCurrencyName(std::string_view code) const; // unknown stock: the code
    bool IsForeignCurrencyStock(std::string_view code) const;   // unknown: false
    std::string CurrencyName(std::string_view code) const;      // "TWD": "新台幣"
    std::string BrokerName(std::string_view code) const;        // "XXXX": " **** "
    std::string BrokerDisplayName(std::string_view code) const; // "XXXX": "隱名"
    std::string ErrorText(std::string_view functionCode, std::string_view status) const;
    const TStockRec *FindStock(std::string_view code) const;
    const TBrokerRec *FindBroker(std::string_view code) const;
    // True when a recommending broker code's first three characters equal first3 (the quote
    // alarm rule).
    bool IsRecommendingBroker(std::string_view first3) const;

    // The items FillCodeBox puts in a box, in table order. Modes: 0 stock codes; 1 stock names;
    // 2 broker codes; 3 broker names; 4 broker code + " - " + name; 5 stock code + " - " +
    // recommending broker code; 6 stock code + " - " + stock name.
    std::vector<std::string> CodeBoxItems(int mode) const;
    void FillCodeBox(QComboBox *box, int mode) const;
    void FillCodeBox(QListWidget *box, int mode) const;

    const std::vector<TStockRec> &stocks() const { return stocks_; }
    const std::vector<TBrokerRec> &brokers() const { return brokers_; }
    const std::vector<TIntroBrokerRec> &introBrokers() const { return introBrokers_; }
    // Every broker code followed by a comma, in file order.
    const std::string &brokerCodesText() const { return brokerCodes_; }
    // Sorted code indexes without duplicates (the first line of a code wins).
    const std::map<std::string, std::size_t> &stockIndex() const { return stockIndex_; }
    const std::map<std::string, std::size_t> &brokerIndex() const { return brokerIndex_; }
    const std::map<std::string, std::string> &currencies() const { return currencies_; }
    const std::map<std::string, std::string> &errors() const { return errors_; }

    // Empties every table.
    void Clear();

  private:
    // Reads the file's lines; false (and the dialog, when given) when it cannot be read.
    bool readLines(const std::string &name, std::vector<std::string> &lines,
                   const std::string &missingText) const;

    std::string folder_;
    Edition edition_ = Edition::Declaration;
    std::vector<TStockRec> stocks_;
    std::map<std::string, std::size_t> stockIndex_;
    std::vector<TBrokerRec> brokers_;
    std::map<std::string, std::size_t> brokerIndex_;
    std::string brokerCodes_;
    std::vector<TIntroBrokerRec> introBrokers_;
    std::map<std::string, std::string> currencies_;
    std::map<std::string, std::string> errors_;
};

// A file in a folder whose name matches without regard to ASCII case ("Error.tbl" for
// "error.tbl"); the exact name when it exists or when nothing matches.
std::string FindFileNoCase(const std::string &folder, const std::string &name);
