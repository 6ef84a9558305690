/*
 * Builds the shared test data for the trading tests. It writes a four-stock market as the
 * fixed-width reference files "017" and "008", looks up stock names by code in code page 950, and
 * formats the fixed-layout detail lines, C29 answers and acknowledgements that the tests feed to
 * the windows.
 */
#include "trading_fixture.h"

#include "controls/cp950.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"

namespace tradingtest {

namespace {
// One stock of the test market; the name stays in UTF-8 here and is converted to code page 950
// where it is used.
struct Stock {
    const char *code;
    const char *name;
};
const Stock kStocks[] = {
    {"6488", "環球晶"}, {"1101", "台泥"}, {"2330", "台積電"}, {"5555", "無人推"}};
} // namespace

std::string NameOf(const std::string &code) {
    // Linear search over the four stocks; an unknown code yields an empty string.
    for (const Stock &s : kStocks)
        if (code == s.code) return cp950::lit(s.name);
    return {};
}

void WriteReferenceFiles(const std::string &folder) {
    std::string stocks;
    // Each line is the code padded to 6, then "01", then the name padded to 16, all padded to 77
    // before "TWD" and CRLF, so "1101" begins "1101  01".
    for (const Stock &s : kStocks)
        stocks +=
            PadRightTo(PadRightTo(s.code, 6) + "01" + PadRightTo(cp950::lit(s.name), 16), 77) +
            "TWD\r\n";
    WriteWholeFile(folder + "017", stocks);
    std::string intro;
    // Each line pairs a stock with a broker, padded to 38 characters; 5555 has no line, so no
    // broker recommends it.
    for (const char *l : {"1101  1020", "6488  1020", "2330  9999"})
        intro += PadRightTo(l, 38) + "\r\n";
    WriteWholeFile(folder + "008", intro);
}

std::string DetailLine(const std::string &type, const std::string &broker, const std::string &date,
                       const std::string &stock, char side, long long shares) {
    // With a one-character type, the stock starts at offset 43 (1+4+23+7+8), and the share count
    // is right-aligned in the last 8 characters.
    return type + PadRightTo(broker, 4) + std::string(23, ' ') + date + std::string(8, ' ') +
           PadRightTo(stock, 6) + side + std::string(7, ' ') + PadLeftTo(std::to_string(shares), 8);
}

std::string Answer(const std::string &windowId, const std::string &status,
                   const std::string &fileCode) {
    return "05290000" + windowId + "163006" + status + fileCode;
}

std::string Ack(const std::string &status, const std::string &fileCode) {
    return status + fileCode + " " + "NETSTAT ";
}

} // namespace tradingtest
