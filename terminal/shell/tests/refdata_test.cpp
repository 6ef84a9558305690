// Reference data: loading the demo files and hand-made short lines, the missing-file dialogs,
// the lookups and the code boxes.
#include "controls/cp950.h"
#include "shell/dialogs.h"
#include "shell/logsink.h"
#include "shell/refdata.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Converts a Qt path to the file system's byte encoding, so the folder string given to
// ReferenceData and built into expected dialog texts uses the same bytes as the files on disk.
std::string bytes(const QString &p) {
    return QFile::encodeName(p).toStdString();
}

// Each test gets a fresh temporary SystemData folder, a dialog recorder and a log sink that keeps
// each text with its level. TearDown puts back the previous sink and clears the dialog service, so
// later tests never write into this fixture's recorders.
class RefData : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The folder ends in a slash, so tests append bare file names to it, as in folder + "002".
        folder = bytes(dir.path()) + "/SystemData/";
        QDir().mkpath(QString::fromStdString(folder));
        setDialogService(&shown);
        // install hands back the sink it replaced; TearDown reinstalls that one.
        previous = shelllog::install(
            [this](const std::string &t, int level) { log.emplace_back(t, level); });
    }
    void TearDown() override {
        setDialogService(nullptr);
        shelllog::install(previous);
    }
    // Copies demo files of the simulator (code page 950, as the gateway delivers them).
    void copyDemo(std::initializer_list<const char *> names) {
        // QFile::copy does not overwrite an existing file, which is why each test starts from the
        // empty folder built in SetUp.
        for (const char *n : names)
            ASSERT_TRUE(QFile::copy(QStringLiteral(GATESIM_DATA "/") + QLatin1String(n),
                                    QString::fromStdString(folder) + QLatin1String(n)))
                << n;
    }
    // Writes the bytes exactly as given, so hand-made lines keep their lengths, such as the
    // 19-byte stock line used to trigger a length error.
    void write(const char *name, const std::string &content) {
        QFile f(QString::fromStdString(folder) + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content.data(), static_cast<qint64>(content.size()));
    }
    // Keeps the dialogs in the order they were shown, so tests can compare the whole sequence.
    QStringList dialogTexts() const {
        QStringList out;
        for (const auto &s : shown.shown)
            out << s.text;
        return out;
    }

    QTemporaryDir dir;
    std::string folder;
    RecordingDialogs shown;
    std::vector<std::pair<std::string, int>> log;
    shelllog::Sink previous;
};
} // namespace

// The Trading edition reads all five files; a clean load shows no dialog and writes no log line.
TEST_F(RefData, TradingEditionLoadsTheDemoFiles) {
    copyDemo({"017", "008", "002", "DollarName", "error.tbl"});
    ReferenceData ref(folder, Edition::Trading);
    ASSERT_TRUE(ref.LoadReferenceData());
    EXPECT_TRUE(shown.shown.empty());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(ref.stocks().size(), 30u);
    // 20 brokers, 1020's branch 1021 and the dealing brokers 102T, 585T, 920T; 585T
    // recommends one stock.
    EXPECT_EQ(ref.brokers().size(), 24u);
    EXPECT_EQ(ref.introBrokers().size(), 46u);

    // The spaces around the code are ignored by the lookup; the record found still carries the
    // bare "6401".
    const TStockRec *s = ref.FindStock(" 6401 ");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->code, "6401");
    EXPECT_EQ(s->industry, "24");
    EXPECT_EQ(s->name, cp950::lit("晨曦光電"));
    EXPECT_EQ(s->netValue, "0018.42");
    EXPECT_EQ(s->progressDate, "20261105");
    EXPECT_EQ(s->progressCode, "A");
    EXPECT_EQ(s->foreign, "");
    EXPECT_EQ(s->currency, "TWD");
    EXPECT_EQ(ref.FindStock("6429")->foreign, cp950::lit("外國"));

    EXPECT_EQ(ref.StockName("6401"), cp950::lit("晨曦光電"));
    EXPECT_EQ(ref.StockName("9999"), "");
    EXPECT_EQ(ref.StockCurrencyName("6401"), cp950::lit("新台幣"));
    EXPECT_EQ(ref.StockCurrencyName("6429"), cp950::lit("美元"));
    // An unknown stock gives back its own code as the currency name, while an unknown currency
    // code gives an empty name.
    EXPECT_EQ(ref.StockCurrencyName("9999"), "9999");
    EXPECT_FALSE(ref.IsForeignCurrencyStock("6401"));
    EXPECT_TRUE(ref.IsForeignCurrencyStock("6430"));
    EXPECT_FALSE(ref.IsForeignCurrencyStock("9999"));
    EXPECT_EQ(ref.CurrencyName("JPY"), cp950::lit("日圓"));
    EXPECT_EQ(ref.CurrencyName("XYZ"), "");

    EXPECT_EQ(ref.BrokerName("1020"), cp950::lit("晨星證券"));
    // "XXXX" is shown as " **** " here but as a separate name in BrokerDisplayName; any other
    // unknown code falls back to the code itself.
    EXPECT_EQ(ref.BrokerName("XXXX"), " **** ");
    EXPECT_EQ(ref.BrokerName("4321"), "4321");
    EXPECT_EQ(ref.BrokerDisplayName("XXXX"), cp950::lit("隱名"));
    EXPECT_EQ(ref.BrokerDisplayName("4321"), "4321"); // not another broker's name
    EXPECT_EQ(ref.FindBroker("1020")->fieldA, "0227001234");
    EXPECT_EQ(ref.FindBroker("1020")->fieldD, "00100");
    EXPECT_EQ(ref.brokerCodesText().substr(0, 10), "1020,1030,");
    EXPECT_TRUE(ref.IsRecommendingBroker("102"));
    EXPECT_FALSE(ref.IsRecommendingBroker("999"));

    // Box modes as these checks show them: 0 stock codes, 1 stock names, 2 brokers, 4 "broker -
    // name", 5 "stock - broker", 6 "stock - name"; mode 7 gives nothing.
    EXPECT_EQ(ref.CodeBoxItems(0).front(), "6401");
    EXPECT_EQ(ref.CodeBoxItems(1).front(), cp950::lit("晨曦光電"));
    EXPECT_EQ(ref.CodeBoxItems(4).front(), "1020 - " + cp950::lit("晨星證券"));
    EXPECT_EQ(ref.CodeBoxItems(5).front(), "6401 - 1020");
    EXPECT_EQ(ref.CodeBoxItems(6).front(), "6401 - " + cp950::lit("晨曦光電"));
    EXPECT_EQ(ref.CodeBoxItems(2).size(), 24u);
    EXPECT_TRUE(ref.CodeBoxItems(7).empty());
}

TEST_F(RefData, DeclarationEditionLoadsOnlyTheBrokers) {
    copyDemo({"002"}); // the other files are not needed
    ReferenceData ref(folder, Edition::Declaration);
    EXPECT_TRUE(ref.LoadReferenceData());
    EXPECT_TRUE(shown.shown.empty());
    EXPECT_EQ(ref.brokers().size(), 24u);
    EXPECT_TRUE(ref.stocks().empty());
    // Without the broker file the result is failure with the broker dialog.
    QFile::remove(QString::fromStdString(folder + "002"));
    // Reloading without the file fails and clears the brokers loaded earlier instead of keeping
    // them.
    EXPECT_FALSE(ref.LoadReferenceData());
    EXPECT_TRUE(ref.brokers().empty());
    EXPECT_EQ(dialogTexts(),
              QStringList{QString::fromUtf8("找不到券商基本檔 ") + QString::fromStdString(folder) +
                          QString::fromUtf8("002！系統無法執行！")});
}

TEST_F(RefData, MissingFilesShowTheirDialogs) {
    // The object is built before any file exists; files are looked up only when loading.
    ReferenceData ref(folder, Edition::Trading);
    copyDemo({"DollarName"});
    // Only the currency names decide the result; the others show their dialogs.
    EXPECT_TRUE(ref.LoadReferenceData());
    // The stock and recommending-broker dialogs name a relative SystemData path, while the broker
    // dialog names the full folder.
    QStringList want{QString::fromUtf8("找不到股票基本檔(017) SystemData/017！系統無法執行！"),
                     QString::fromUtf8("找不到推薦券商基本檔 SystemData/008！系統無法執行！"),
                     QString::fromUtf8("找不到券商基本檔 ") + QString::fromStdString(folder) +
                         QString::fromUtf8("002！系統無法執行！")};
    EXPECT_EQ(dialogTexts(), want);
    for (const auto &s : shown.shown)
        EXPECT_EQ(s.kind, DialogService::Kind::Error);
    QFile::remove(QString::fromStdString(folder + "DollarName"));
    EXPECT_FALSE(ref.LoadCurrencyNames());
    EXPECT_EQ(dialogTexts().back(),
              QString::fromUtf8("找不到幣別名稱檔 SystemData/DollarName！系統無法執行！"));
}

TEST_F(RefData, ShortLinesAreSkippedAndFieldsPastTheEndAreEmpty) {
    // Trace: "6500  21" is 8 bytes and the four-character name is 8 more in code page 950, so
    // "1234" ends the line at 20. The name field keeps all 12 of those bytes, and the fields after
    // them come back empty.
    const std::string twenty = "6500  21" + cp950::lit("短列公司") + "1234"; // 20 bytes
    const std::string nineteen = twenty.substr(0, 19);
    ASSERT_EQ(twenty.size(), 20u);
    // The third line reuses code 6500. It is still stored, giving two stocks, but lookups return
    // the first one.
    write("017", twenty + "\r\n" + nineteen + "\r\n6500  99Duplicate code  \r\n");
    // A broker line of 8 bytes is too short. It is skipped and logged, yet LoadBrokers still
    // succeeds with an empty list.
    write("002", "B0001102" + std::string("\n")); // 8 bytes
    write("008", "6500  1020TRADER    02 27001000  00100\n6500  1020\n");
    ReferenceData ref(folder, Edition::Trading);
    ASSERT_TRUE(ref.LoadStocks());
    ASSERT_EQ(ref.stocks().size(), 2u);
    const TStockRec &s = ref.stocks()[0];
    EXPECT_EQ(s.name, cp950::lit("短列公司") + "1234");
    EXPECT_EQ(s.netValue, "");
    EXPECT_EQ(s.progressDate, "");
    EXPECT_EQ(s.currency, "");
    EXPECT_FALSE(ref.IsForeignCurrencyStock("6500"));
    EXPECT_EQ(ref.StockName("6500"), s.name); // a duplicate code keeps its first entry
    ASSERT_TRUE(ref.LoadBrokers());
    EXPECT_TRUE(ref.brokers().empty());
    ASSERT_TRUE(ref.LoadIntroBrokers());
    ASSERT_EQ(ref.introBrokers().size(), 1u);
    EXPECT_EQ(ref.introBrokers()[0].extension, "00100");

    // Each skipped line is logged once, in file order, as the message text, "[", the byte length,
    // "]", then the line itself.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].first, cp950::lit("主：股票基本資料長度錯誤[") + "19]" + nineteen);
    EXPECT_EQ(log[0].second, shelllog::Error);
    EXPECT_EQ(log[1].first, cp950::lit("主：券商基本資料長度錯誤[") + "8]B0001102");
    EXPECT_EQ(log[2].first, cp950::lit("主：推薦券商基本資料長度錯誤[") + "10]6500  1020");
}

// A key made of function code and status wins over the status alone. Some pairs, such as
// 0521/0002, have texts with no table entry. An unknown pair gives both codes joined, with
// surrounding spaces dropped.
TEST_F(RefData, ErrorTextsPreferTheStatusThenTheFunctionCode) {
    write("Error.tbl",
          "0001=" + cp950::lit("尚無資料") + "\r\n02020003=" + cp950::lit("密碼錯誤") + "\r\n");
    ReferenceData ref(folder, Edition::Trading);
    EXPECT_TRUE(ref.LoadErrorTable()); // saved as "Error.tbl", loaded as "error.tbl"
    EXPECT_EQ(ref.ErrorText("0509", "0001"), cp950::lit("尚無資料"));
    EXPECT_EQ(ref.ErrorText("0202", "0003"), cp950::lit("密碼錯誤"));
    EXPECT_EQ(ref.ErrorText("0521", "0002"), cp950::lit("無權限取得使用者設定檔"));
    EXPECT_EQ(ref.ErrorText("0122", "0007"), "01220007");
    EXPECT_EQ(ref.ErrorText(" 0122", "0007 "), "01220007");

    QFile::remove(QString::fromStdString(folder + "Error.tbl"));
    // A missing error table fails quietly, and the texts that need no table still answer.
    EXPECT_FALSE(ref.LoadErrorTable());
    EXPECT_TRUE(shown.shown.empty()); // the error table has no dialog of its own
    EXPECT_EQ(ref.ErrorText("0521", "0001"), cp950::lit("使用者檔案為空檔"));
}

TEST_F(RefData, EmptyTablesGiveEmptyBoxesAndFallbackAnswers) {
    // Nothing is loaded here, so each answer comes from the empty tables: empty boxes and names,
    // and codes echoed back.
    ReferenceData ref(folder, Edition::Trading);
    for (int mode = 0; mode <= 6; ++mode)
        EXPECT_TRUE(ref.CodeBoxItems(mode).empty()) << mode;
    EXPECT_EQ(ref.StockName("6401"), "");
    EXPECT_EQ(ref.BrokerName("1020"), "1020");
    EXPECT_EQ(ref.StockCurrencyName("6401"), "6401");
    EXPECT_EQ(ref.ErrorText("0202", "0003"), "02020003");
}
