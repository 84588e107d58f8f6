/*
 * Tests how code-page bytes pass through Qt widgets. setBoxText/boxText serve multi-line and
 * single-line edits, setLabelText/labelText serve labels, and appendBoxText adds bytes to a
 * multi-line box. Any byte string must come back exactly, and a multi-line document may break
 * lines only at CR LF. Typed or input-method text must read out as code-page bytes. Appending
 * piece by piece must look like setting the joined text, and must leave the user's selection and a
 * scrolled-away view where they were.
 */
#include "ui/boxtext.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <random>

#include "nasty.h"
#include "text/cp936.h"

namespace tq::ui {
namespace {

using text::testing::nastyInputs;

// What the user sees in a multi-line box: its lines, as the document holds them.
QStringList visibleLines(const QPlainTextEdit& box) {
    // One entry per text block, so two boxes compare equal only if they break into the same lines
    // with the same text.
    QStringList lines;
    for (QTextBlock b = box.document()->begin(); b.isValid(); b = b.next())
        lines << b.text();
    return lines;
}

// Non-overlapping: "\r\n\r\n" counts 2, "\r\r\n" counts 1.
int countCrLf(const std::string& s) {
    int n = 0;
    for (size_t at = s.find("\r\n"); at != std::string::npos; at = s.find("\r\n", at + 2))
        ++n;
    return n;
}

TEST(BoxText, NastyInputsSurviveEveryWidget) {
    QPlainTextEdit box;
    QLineEdit line;
    QLabel label;
    for (const auto& [name, bytes] : nastyInputs()) {
        SCOPED_TRACE(name);
        setBoxText(&box, bytes);
        EXPECT_EQ(boxText(&box), bytes);
        // Only CR LF breaks a line; a lone CR or LF stays inside its line.
        EXPECT_EQ(box.document()->blockCount(), countCrLf(bytes) + 1);

        setBoxText(&line, bytes);
        EXPECT_EQ(boxText(&line), bytes);

        setLabelText(&label, bytes);
        EXPECT_EQ(labelText(&label), bytes);
        // The label shows everything on one line, yet labelText must still return the bytes with
        // their breaks.
        EXPECT_FALSE(label.text().contains(u'\n') || label.text().contains(u'\r'));
    }
}

TEST(BoxText, EveryValidCharacterSurvivesTheBoxes) {
    // All valid pairs and single bytes, 64 characters to a line.
    std::string bytes;
    int onLine = 0;
    // Appends one character and ends the line with CR LF after every 64th, which also puts line
    // breaks between pairs.
    auto add = [&](std::string ch) {
        bytes += ch;
        if (++onLine == 64) {
            bytes += "\r\n";
            onLine = 0;
        }
    };
    for (int b = 0x80; b <= 0xFF; ++b) {
        const std::string single(1, char(b));
        // A single byte that decodes to an escape is no character, so it is left out.
        if (!text::isEscape(text::decode(single).at(0).unicode()))
            add(single);
    }
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            if (text::pairChar(lead, trail) != 0)
                add({char(lead), char(trail)});

    QPlainTextEdit box;
    setBoxText(&box, bytes);
    EXPECT_EQ(boxText(&box), bytes);
    QLineEdit line;
    setBoxText(&line, bytes);
    EXPECT_EQ(boxText(&line), bytes);
}

// Return starts a new block, while Shift+Return puts a line separator inside the block; both must
// read back as CR LF. The committed U+4E2D U+6587 must encode as D6 D0 CE C4. keyClicks takes the
// UTF-8 "\xc2\xa0" as U+00A0, which must come out as a plain space.
TEST(BoxText, WhatTheUserTypesComesOutAsCodePageBytes) {
    QPlainTextEdit box;
    box.show();
    box.setFocus();
    QTest::keyClicks(&box, "ab");
    QTest::keyClick(&box, Qt::Key_Return);
    QTest::keyClicks(&box, "c");
    QTest::keyClick(&box, Qt::Key_Return, Qt::ShiftModifier);  // a line separator in the block
    QInputMethodEvent chinese;
    chinese.setCommitString(QStringLiteral(u"\u4e2d\u6587"));
    QApplication::sendEvent(&box, &chinese);
    QTest::keyClicks(&box, "\xc2\xa0");  // a pasted no-break space
    EXPECT_EQ(boxText(&box), "ab\r\nc\r\n\xd6\xd0\xce\xc4 ");

    // The same commit event goes to the line edit, and 'x' typed afterwards must follow the two
    // characters.
    QLineEdit line;
    line.show();
    QApplication::sendEvent(&line, &chinese);
    QTest::keyClicks(&line, "x");
    EXPECT_EQ(boxText(&line), "\xd6\xd0\xce\xc4x");
}

TEST(BoxText, LongLineSurvivesTheLineEditLimit) {
    std::string bytes;
    // 40000 pairs are 40000 characters, past QLineEdit's default maxLength of 32767; the trailing
    // stray lead byte adds one escape at the very end.
    for (int n = 0; n < 40000; ++n)
        bytes += "\xd6\xd0";
    bytes += "\xb0";
    QLineEdit line;
    setBoxText(&line, bytes);
    EXPECT_EQ(boxText(&line), bytes);
}

TEST(BoxText, LabelShowsOneLineOfPlainText) {
    QLabel label;
    // Markup stays literal in plain-text format. CR LF shows as two spaces, a lone CR or LF as
    // one, and the stray 0xB0 after the pair as U+FFFD.
    setLabelText(&label, "<b>a</b>\r\nb\rc\n\xd6\xd0\xb0");
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), QStringLiteral(u"<b>a</b>  b c \u4e2d\ufffd"));
    // labelText returns the bytes last set, not an encoding of the shown text, which has lost the
    // breaks and the stray byte.
    EXPECT_EQ(labelText(&label), "<b>a</b>\r\nb\rc\n\xd6\xd0\xb0");
    // Text set past us is what the label holds from then on.
    label.setText(QStringLiteral(u"\u6587"));
    EXPECT_EQ(labelText(&label), "\xce\xc4");
}

TEST(AppendBoxText, ShowsTheOldTextFollowedByTheNewBytes) {
    struct Case {
        const char* name;
        std::string old;
        std::string more;
    };
    // Each case splits one text where decoding depends on bytes on both sides of the split. A CR
    // left at the end may join an LF that arrives next, and a lead byte left at the end may pair
    // with the next byte. An ASCII letter such as 'A' can be that trail byte, while LF cannot.
    const Case cases[] = {
        {"empty box", "", "http://a.cn----\xcd\xe2\xc1\xb4\r\n"},
        {"box ending in CR LF", "one\r\n", "two\r\n"},
        {"box without final break", "one", "two\r\nthree"},
        {"lone CR then LF", "a\r", "\nb"},
        {"lone CR then CR LF", "a\r", "\r\nb"},
        {"lone CR then other", "a\r", "b"},
        {"LF then CR LF", "a\n", "\r\n"},
        {"lead byte then trail", "a\xb0", "\xa1z"},
        {"lead byte then ASCII trail", "a\xb0", "Az"},
        {"lead byte then LF", "a\xb0", "\nz"},
        {"lead then CR then LF", "\xb0\r", "\n\xb0"},
        {"complete pair then byte", "\xb0\xa1", "\xa1"},
        {"nothing appended", "x\r", ""},
        {"blank lines", "\r\n", "\r\n\r\n"},
    };
    QPlainTextEdit box;
    QPlainTextEdit expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setBoxText(&box, c.old);
        appendBoxText(&box, c.more);
        EXPECT_EQ(boxText(&box), c.old + c.more);
        setBoxText(&expected, c.old + c.more);
        // The shown lines must match a box given the joined bytes at once, so an escape left over
        // from the old end would show here.
        EXPECT_EQ(visibleLines(box), visibleLines(expected));
    }
}

TEST(AppendBoxText, PiecesAppendedOneByOneEqualTheirConcatenation) {
    std::mt19937 rng(17);
    // CR and LF appear twice each, so breaks often fall across pieces. Pieces are 0..3 bytes long,
    // so empty appends occur as well.
    const std::string alphabet = "\r\n\r\nab\x80\xb0\xa1\xd6\xd0\xff\x40";
    QPlainTextEdit box;
    QPlainTextEdit expected;
    for (int round = 0; round < 50; ++round) {
        std::string all;
        setBoxText(&box, "");
        for (int piece = 0; piece < 20; ++piece) {
            std::string s(rng() % 4, '\0');
            for (char& b : s)
                b = alphabet[rng() % alphabet.size()];
            appendBoxText(&box, s);
            all += s;
        }
        ASSERT_EQ(boxText(&box), all);
        setBoxText(&expected, all);
        ASSERT_EQ(visibleLines(box), visibleLines(expected));
    }
}

TEST(AppendBoxText, LeavesTheUsersSelectionAlone) {
    QPlainTextEdit box;

    // A selection in the middle, and one that reaches the end: neither moves nor grows.
    for (const auto& [anchor, position] : {std::pair{2, 8}, std::pair{3, 13}, std::pair{13, 6}}) {
        setBoxText(&box, "first\r\nsecond\r");
        QTextCursor c = box.textCursor();
        c.setPosition(anchor);
        c.setPosition(position, QTextCursor::KeepAnchor);
        box.setTextCursor(c);
        const QString selected = box.textCursor().selectedText();
        // Appending after the lone CR must not carry an anchor or position at 13 onto the new
        // text.
        appendBoxText(&box, "x");
        EXPECT_EQ(box.textCursor().anchor(), anchor);
        EXPECT_EQ(box.textCursor().position(), position);
        EXPECT_EQ(box.textCursor().selectedText(), selected);
    }

    // A caret at the end follows the text as a log's does, also across a completed CR LF.
    setBoxText(&box, "a\r");
    box.moveCursor(QTextCursor::End);
    appendBoxText(&box, "\nb");
    EXPECT_TRUE(box.textCursor().atEnd());
    EXPECT_EQ(boxText(&box), "a\r\nb");
}

TEST(AppendBoxText, FollowsTheEndOnlyWhenTheViewWasThere) {
    QPlainTextEdit box;
    // 200 lines in a box 120 pixels tall make it scroll. At the bar's maximum each append must
    // keep it at the new maximum, while at 10 the view must stay put.
    box.resize(300, 120);
    box.show();
    std::string lines;
    for (int n = 0; n < 200; ++n)
        lines += "line " + std::to_string(n) + "\r\n";
    setBoxText(&box, lines);
    QScrollBar* bar = box.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);

    bar->setValue(bar->maximum());
    for (int n = 0; n < 50; ++n)
        appendBoxText(&box, "more\r\n");
    EXPECT_EQ(bar->value(), bar->maximum());

    bar->setValue(10);
    for (int n = 0; n < 50; ++n)
        appendBoxText(&box, "more\r\n");
    EXPECT_EQ(bar->value(), 10);
}

}  // namespace
}  // namespace tq::ui
