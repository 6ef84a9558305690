#include "cp950.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace cp950 {

// "Big5" goes through ICU's windows-950-2000 table, which behaves as code page 950. The name
// "CP950" must not be used: it selects a different table.
QString toUnicode(std::string_view bytes) {
    QStringDecoder decoder("Big5");
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string fromUnicode(const QString &text) {
    QStringEncoder encoder("Big5", QStringConverter::Flag::Default);
    QByteArray out = encoder.encode(text);
    return std::string(out.constData(), static_cast<std::size_t>(out.size()));
}

std::string lit(const char *utf8) { return fromUnicode(QString::fromUtf8(utf8)); }

} // namespace cp950
