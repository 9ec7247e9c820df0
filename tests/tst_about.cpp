// The about window, its logo, and the main window locked while it is open.
#include "dialogs/aboutwin.h"
#include "mainwindow/velnote.h"
#include "pane/richedit.h"
#include "platform/jpegimage.h"
#include "support/fixture.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

namespace {
// The logo as built into the program's resources. If the resource cannot be opened it is an empty
// array, which decodeJpeg must then refuse.
QByteArray embeddedLogo()
{
    QFile f(QStringLiteral(":/images/logo.jpg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// m_app starts a fresh program before each case and stops it after, so no window state carries
// over between cases.
class TestAbout : public QObject {
    Q_OBJECT
private slots:
    void init() { m_app.start(); }
    void cleanup() { m_app.stop(); }

    void layout();
    void openingLocksAndDimsTheMainWindow();
    void everyCloseGivesTheMainWindowBack_data();
    void everyCloseGivesTheMainWindowBack();
    void logoDecodes();
    void damagedLogos_data();
    void damagedLogos();

private:
    // Finds a child of the about window by its object name and type; the result is null if none
    // matches.
    template<typename T> T *part(const char *name) { return aboutwin->findChild<T *>(QLatin1String(name)); }
    ProgramFixture m_app;
};

void TestAbout::layout()
{
    QCOMPARE(aboutwin->windowTitle(), QStringLiteral(" About VelNote"));
    QCOMPARE(aboutwin->size(), QSize(395, 375));
    QCOMPARE(aboutwin->maximumSize(), QSize(395, 375));
    QCOMPARE(aboutwin->windowType(), Qt::Dialog);
    QVERIFY(!(aboutwin->windowFlags() & Qt::WindowStaysOnTopHint));
    QVERIFY(aboutwin->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(aboutwin->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    auto *logo = part<QLabel>("logo");
    // The box is 401 by 97 while the logo is 400 by 100, unscaled and aligned top left, so the
    // bottom three rows of the logo are cut.
    QCOMPARE(logo->geometry(), QRect(0, 0, 401, 97));
    QCOMPARE(logo->alignment(), Qt::AlignLeft | Qt::AlignTop);
    QVERIFY(!logo->hasScaledContents());

    auto *okb = part<QPushButton>("okb");
    QCOMPARE(okb->text(), QStringLiteral("&OK"));
    QCOMPARE(okb->geometry(), QRect(312, 344, 75, 25));
    auto *frame = part<QGroupBox>("frame");
    QCOMPARE(frame->geometry(), QRect(8, 112, 377, 217));
    QCOMPARE(frame->title(), QString());

    auto *lbl1 = part<QLabel>("lbl1");
    QCOMPARE(lbl1->parent(), frame);
    QCOMPARE(lbl1->text(), QStringLiteral("Korvex VelNote ( Open Source )"));
    QCOMPARE(lbl1->font().family(), QStringLiteral("Tahoma"));
    QVERIFY(lbl1->font().bold());
    QCOMPARE(part<QLabel>("lbl2")->text(), QStringLiteral("Version 1.0"));
    QVERIFY(!part<QLabel>("lbl3")->text().isEmpty());
    QVERIFY(part<QLabel>("lbl3")->font().bold());

    auto *memo = part<QPlainTextEdit>("text");
    QCOMPARE(memo->geometry(), QRect(16, 120, 345, 81));
    QVERIFY(memo->isReadOnly());
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The memo holds five paragraphs, the second of them empty.
    QCOMPARE(memo->document()->blockCount(), 5);
    QCOMPARE(memo->document()->findBlockByNumber(1).text(), QString());
}

void TestAbout::openingLocksAndDimsTheMainWindow()
{
    m_app.editor()->setText(QStringLiteral("text"));
    QSignalSpy save(m_app.item("Save1"), &QAction::triggered);
    m_app.choose("About1");
    QVERIFY(aboutwin->isVisible());
    // The logo at its natural size: the box cuts its last rows.
    QCOMPARE(part<QLabel>("logo")->pixmap().size(), QSize(400, 100));
    // Opacity is compared in steps of 255: 220 is the dimming the main window gets while the about
    // window is open.
    QCOMPARE(qRound(velnote->windowOpacity() * 255), 220);
    QVERIFY(!velnote->isEnabled());

    // Keys and clicks in the main window, and its shortcuts from anywhere, do nothing.
    QTest::keyClicks(m_app.editor(), QStringLiteral("typed"));
    QTest::mouseClick(m_app.editor()->viewport(), Qt::LeftButton);
    // Ctrl+S goes both to the about window and to the editor, and in neither case may Save fire.
    QTest::keyClick(aboutwin, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(m_app.editor(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(save.count(), 0);
    QCOMPARE(m_app.editor()->text(), QStringLiteral("text"));
    // Only the main window is locked: the about window still takes input.
    QVERIFY(aboutwin->isEnabled());
}

void TestAbout::everyCloseGivesTheMainWindowBack_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("OK button") << "ok";
    QTest::newRow("close box") << "close";
}

void TestAbout::everyCloseGivesTheMainWindowBack()
{
    QFETCH(QString, how);
    // A QPointer goes null when its widget is deleted, which tells a hidden window from a
    // destroyed one.
    const QPointer<QWidget> window = aboutwin;
    // The memo's text is read before any opening; every later opening must show exactly the same
    // text.
    const QString memo = part<QPlainTextEdit>("text")->toPlainText();
    for (int round = 0; round < 2; ++round) { // the second opening looks the same
        m_app.choose("About1");
        QVERIFY(!velnote->isEnabled());
        QCOMPARE(part<QPlainTextEdit>("text")->toPlainText(), memo);
        if (how == QLatin1String("ok"))
            part<QPushButton>("okb")->click();
        else
            aboutwin->close();
        QVERIFY(!aboutwin->isVisible());
        QVERIFY(window); // hidden, never destroyed
        QVERIFY(velnote->isEnabled());
        QCOMPARE(velnote->windowOpacity(), 1.0);
    }
    // F5 fires the date action only if the main window takes its shortcuts again after the last
    // close.
    QSignalSpy date(m_app.item("imeDate1"), &QAction::triggered);
    m_app.editor()->setFocus();
    QTest::keyClick(m_app.editor(), Qt::Key_F5);
    QCOMPARE(date.count(), 1);
}

void TestAbout::logoDecodes()
{
    Result<QImage> logo = decodeJpeg(embeddedLogo());
    // The error text is read only when decoding failed, so the message is built only for a failing
    // case.
    QVERIFY2(logo.ok(), logo.ok() ? "" : qPrintable(logo.error()));
    QCOMPARE(logo.value().size(), QSize(400, 100));
    QVERIFY(!logo.value().hasAlphaChannel());
}

void TestAbout::damagedLogos_data()
{
    QTest::addColumn<QByteArray>("data");
    const QByteArray good = embeddedLogo();
    // Truncated keeps half of the bytes, and header only keeps the first 200.
    QTest::newRow("truncated") << good.left(good.size() / 2);
    QTest::newRow("header only") << good.left(200);
    QTest::newRow("garbage") << QByteArray("this is not a picture at all").repeated(20);
    QTest::newRow("empty") << QByteArray();
    // Sixty-four bytes starting a third of the way in are overwritten; for a 9000-byte logo these
    // are bytes 3000 to 3063.
    QByteArray corrupt = good;
    for (qsizetype i = corrupt.size() / 3; i < corrupt.size() / 3 + 64; ++i)
        corrupt[i] = char(0xFF);
    QTest::newRow("corrupt scan") << corrupt;
}

void TestAbout::damagedLogos()
{
    QFETCH(QByteArray, data);
    const Result<QImage> logo = decodeJpeg(data);
    // Every damaged input must fail, and it must fail with a message that is not empty.
    QVERIFY(!logo.ok());
    QVERIFY(!logo.error().isEmpty());
    // Still alive, and the decoder still works.
    QVERIFY(decodeJpeg(embeddedLogo()).ok());
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
