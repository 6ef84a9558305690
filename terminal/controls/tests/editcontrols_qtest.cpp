// The validated line edit (check on leaving, red struck-out mark, mark removed on entering)
// and the stock pick list (code - name entries, picking by code or by code prefix).
#include "controls/cp950.h"
#include "controls/stockpicker.h"
#include "controls/validatededit.h"

#include <QCompleter>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Digits only, zero-padded to 7 on success.
std::optional<std::string> account(const std::string &t) {
    // Rejects more than 7 characters or any non-digit, so "123" passes as "0000123".
    if (t.size() > 7 || t.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::string(7 - t.size(), '0') + t;
}

bool marked(const ValidatedLineEdit &e) {
    // Checks both halves of the mark that setInvalid(true) applies: a struck-out font and red
    // text.
    return e.font().strikeOut() && e.palette().color(QPalette::Text) == QColor(Qt::red);
}

std::vector<StockPicker::Entry> stocks() {
    // 6098 and 6099 share the prefix "60", while "74" and "126" each leave a single entry.
    return {{"1260", cp950::lit("富味鄉")},
            {"6098", cp950::lit("漢康")},
            {"6099", cp950::lit("測試")},
            {"7402", cp950::lit("邑錡")}};
}
} // namespace

class EditControlsTest : public QObject {
    Q_OBJECT
  private slots:
    void check_rewrites_or_marks_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("shown");
        QTest::newRow("padded") << "123" << true << "0000123";
        QTest::newRow("letters") << "12a" << false << "12a";
        QTest::newRow("too long") << "12345678" << false << "12345678";
        // validate skips an empty field without calling the check, because checkEmpty is off by
        // default.
        QTest::newRow("empty is not checked") << "" << true << "";
    }
    void check_rewrites_or_marks() {
        QFETCH(QString, typed);
        QFETCH(bool, valid);
        QFETCH(QString, shown);
        ValidatedLineEdit e;
        e.setCheck(account);
        const QColor normal = e.palette().color(QPalette::Text);
        e.setText(typed);
        QCOMPARE(e.validate(), valid);
        QCOMPARE(e.isInvalid(), !valid);
        QCOMPARE(marked(e), !valid);
        QCOMPARE(e.text(), shown);
        // A field that was never marked keeps its palette, since setInvalid(false) on an unmarked
        // field changes nothing.
        if (valid) QCOMPARE(e.palette().color(QPalette::Text), normal);
    }

    void leaving_checks_and_entering_removes_the_mark() {
        QWidget w;
        auto *e = new ValidatedLineEdit(&w);
        auto *other = new QLineEdit(&w);
        e->setCheck(account);
        QSignalSpy spy(e, &ValidatedLineEdit::invalidChanged);
        // Focus events need a shown, exposed window, and the QTRY checks wait for those events to
        // be delivered.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        e->setFocus();
        QTest::keyClicks(e, "9x");
        other->setFocus();
        QTRY_VERIFY(e->isInvalid());
        QVERIFY(marked(*e));
        e->setFocus();
        QTRY_VERIFY(!e->isInvalid());
        QVERIFY(!e->font().strikeOut());
        QCOMPARE(e->text(), QStringLiteral("9x")); // the text stays for correcting
        // Two changes so far: the field was marked on leaving and unmarked on entering.
        QCOMPARE(spy.count(), 2);
        // Left again unchanged, the text is still wrong.
        other->setFocus();
        // focusOutEvent validates on every leave, so the unchanged "9x" is marked again.
        QTRY_VERIFY(e->isInvalid());
        e->setFocus();
        QTRY_VERIFY(!e->isInvalid());
        QTest::keyClick(e, Qt::Key_Backspace);
        // Backspace leaves "9", and Return runs validate at once through returnPressed, which pads
        // the text to "0000009".
        QTest::keyClick(e, Qt::Key_Return);
        QVERIFY(!e->isInvalid());
        QCOMPARE(e->text(), QStringLiteral("0000009"));
    }

    void an_empty_field_is_checked_when_asked() {
        ValidatedLineEdit e;
        e.setCheck([](const std::string &t) -> std::optional<std::string> {
            if (t.empty()) return std::nullopt;
            return t;
        });
        QVERIFY(e.validate());
        e.setCheckEmpty(true);
        // With empty checking on, the empty text reaches the check, which refuses it.
        QVERIFY(!e.validate());
        QVERIFY(marked(e));
        // Removing the mark by hand restores the saved palette and font.
        e.setInvalid(false);
        QVERIFY(!marked(e));
    }

    void values_are_code_page_950() {
        ValidatedLineEdit e;
        // setValue takes code page 950 bytes and shows them as Unicode, and value converts them
        // back.
        e.setValue(cp950::lit("王小明"));
        QCOMPARE(e.text(), QString::fromUtf8("王小明"));
        QCOMPARE(e.value(), cp950::lit("王小明"));
    }

    void entries_read_code_separator_name() {
        StockPicker p;
        p.setEntries(stocks());
        QCOMPARE(p.count(), 4);
        QCOMPARE(p.itemText(1), QString::fromUtf8("6098 - 漢康"));
        QCOMPARE(p.currentIndex(), -1);
        p.setEntryFormat(6, "-");
        QCOMPARE(p.count(), 4);
        // "6098" is padded to width 6 and followed by the separator "-". The count stays 4 because
        // the same entries are rebuilt.
        QCOMPARE(p.itemText(1), QString::fromUtf8("6098  -漢康"));
    }

    void code_is_the_text_before_the_separator_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::newRow("entry") << QString::fromUtf8("6098 - 漢康") << "6098";
        QTest::newRow("typed code") << " 6098 "
                                    << "6098";
        QTest::newRow("typed prefix") << "60"
                                      << "60";
        QTest::newRow("empty") << ""
                               << "";
        // The separator search starts at the second character, so a leading dash stays part of the
        // code.
        QTest::newRow("dash first") << "-12"
                                    << "-12";
    }
    void code_is_the_text_before_the_separator() {
        QFETCH(QString, text);
        QFETCH(QString, code);
        StockPicker p;
        p.setEntries(stocks());
        p.setEditText(text);
        QCOMPARE(QString::fromStdString(p.code()), code);
    }

    void picking_by_code_or_unique_prefix() {
        StockPicker p;
        p.setEntries(stocks());
        QSignalSpy spy(&p, &StockPicker::codeChosen);
        // matches returns entry indexes in list order: "" matches all four entries and "9" matches
        // none.
        QCOMPARE(p.matches("60"), (std::vector<int>{1, 2}));
        QCOMPARE(p.matches(""), (std::vector<int>{0, 1, 2, 3}));
        QVERIFY(p.matches("9").empty());

        p.setEditText(QStringLiteral("60"));
        QVERIFY(!p.commitTyped()); // two stocks left
        QCOMPARE(p.currentText(), QStringLiteral("60"));
        p.setEditText(QStringLiteral("74"));
        QVERIFY(p.commitTyped());
        QCOMPARE(p.currentIndex(), 3);
        QCOMPARE(p.code(), std::string("7402"));
        p.setEditText(QStringLiteral("6098"));
        QVERIFY(p.commitTyped());
        QCOMPARE(p.currentText(), QString::fromUtf8("6098 - 漢康"));
        // Only the two successful commits emitted codeChosen, first 7402 and then 6098.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy[1][0].value<std::string>(), std::string("6098"));

        QVERIFY(!p.selectCode("9999"));
        // An unknown code clears both the selection and the edit text.
        QCOMPARE(p.currentIndex(), -1);
        QCOMPARE(p.currentText(), QString());
    }

    void typing_a_code_and_enter_picks_it() {
        StockPicker p;
        p.setEntries(stocks());
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        p.setFocus();
        QTest::keyClicks(p.lineEdit(), "126");
        // Only "1260 - 富味鄉" starts with "126", so the completer offers one completion.
        QCOMPARE(p.completer()->completionCount(), 1);
        QTest::keyClick(p.lineEdit(), Qt::Key_Return);
        // Whether the completer or commitTyped takes the Enter, the prefix "126" leaves only 1260,
        // which sits at index 0.
        QTRY_COMPARE(p.code(), std::string("1260"));
        QCOMPARE(p.currentIndex(), 0);
    }
};

// Builds the application object and runs the private slots as tests, feeding each _data slot's
// rows to its test.
QTEST_MAIN(EditControlsTest)
#include "editcontrols_qtest.moc"
