#pragma once

// The real-application corpus: files that mix fake secrets with ordinary prose and code, shown
// by real programs from Debian (a terminal with a dark and a light theme, a GTK and a Qt text
// editor, a GTK dialog with a Chinese and English chat log) at their default fonts, 10 pt; and
// by a VTE terminal (xfce4-terminal) and a GTK source editor (geany) at two font sizes each,
// with a private key's block, a token the terminal wraps over three rows, secrets alone in a
// table cell and a line on the terminal's last row.
//
// The ground truth comes from the screen itself, never from our own drawing: each file is shown
// once with its secrets and once with every secret blanked (same path, same window), and the
// ink of each secret is the difference of the two pictures on its line. Used by the tests in
// tests/x11 and by bench/RealAppBench.cpp; both run under tests/x11/with-xvfb.sh.

#include "Platform/Fake/FakeScreenCapture.h"
#include "Platform/ScreenCapture.h"
#include "PrivacyMaskEngine/DisplayTarget.h"
#include "QuillvaneModels/SensitiveDetection.h"

#include <QImage>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qv::realapps {

// A corpus file: [[ ]] marks each secret. A secret that ends on its line is exactly what the
// detector finds there, at most one per line. A secret over several lines (a private key's
// block, a token wrapped onto the next lines) opens with [[ where the detector's match begins on
// its first line and closes with ]] on its last line; the lines between are all secret.
struct CorpusText {
    QString withSecrets;     // the file as shown
    QString withoutSecrets;  // every secret blanked: spaces, or figure spaces for digits where the
                             // font is proportional, so the rest of the line stays in place
    QStringList secrets;     // in file order (top to bottom); lines of one secret joined by '\n'
    std::vector<int> rows;   // for each secret, the screen rows it takes
    std::vector<int> firstLines;  // for each secret, the line it begins on (from 0)
    int lines = 0;
};
// `columns`: the program wraps lines longer than this onto the next row (0: it does not).
CorpusText parseCorpus(const QString& marked, bool proportional, int columns = 0);

struct App {
    QString name;        // for messages and figures
    QString file;        // in tests/data/realapps
    QString program;
    bool proportional;   // the program shows the file in a proportional font
    // The arguments that show `path`.
    QStringList (*arguments)(const QString& path);
    QSize size;          // the window is resized to this when the program does not size it
    int columns = 0;     // a terminal's width in characters, where it wraps long lines
    int settleMs = 0;    // waited after the window shows, before the screen counts as steady
                         // (a program that shows its window first and loads its file after)
};
const std::vector<App>& apps();

// One run of a real program, ended when this goes away.
class RunningApp {
public:
    RunningApp() = default;
    ~RunningApp();
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    // Starts the program on the file and waits until its window shows (xdotool), then places it
    // at (40, 40) with the app's size. False with `why` set when it does not come up.
    bool start(const App& app, const QString& path, QString* why);
    void stop();

private:
    std::unique_ptr<QProcess> m_process;
};

// Sets up what the programs read at start in this private session: GTK's and xfce4-terminal's
// cursors do not blink (a steady picture), no accessibility bus. Call once before starting programs.
void prepareSession();

// Captures the display until two pictures 250 ms apart differ in at most a cursor's worth of
// pixels, three times in a row, and a window shows (up to `timeoutMs`).
std::optional<platform::CaptureResult> steadyCapture(platform::ScreenCapture& capture, std::uint32_t displayID,
                                                      int timeoutMs = 20000);

// The ink of one secret: the pixels (display pixels, top-left origin) that differ between the
// picture with secrets and the picture without, on the secret's line.
struct SecretInk {
    QString secret;
    int rows = 1;  // screen rows
    QRect box;
    std::vector<QPoint> pixels;
};

// The ink of each secret of a screen, in file order, from the two pictures inside the window
// `window`. None, with `why`, when the differences do not form one band per secret (one band
// per screen row at most, for a secret over several rows).
std::optional<std::vector<SecretInk>> inkOf(const QImage& with, const QImage& without, const QRect& window,
                                            const QStringList& secrets, const std::vector<int>& rows, QString* why);

// The picture just before a secret's line appears: `with`, with the secret's rows inside the
// window taken from `without`.
QImage beforeLineAppears(const QImage& with, const QImage& without, const QRect& window, const SecretInk& ink);

// The picture while the secrets appear one after the other: `with`, with the rows of
// inks[shown] and every later secret inside the window taken from `without`.
QImage firstSecretsShown(const QImage& with, const QImage& without, const QRect& window,
                         const std::vector<SecretInk>& inks, size_t shown);

// How the hits of a scan (global screen coordinates) treat a secret on display `target`.
struct Verdict {
    double coverage = 0;  // share of the secret's ink inside the hits; for a secret over several
                          // rows, the least share of one row's ink
    double iou = 0;       // best IoU of a hit's box without its padding with the ink's box; for a
                          // secret over several rows, of the hits on it taken together
    int row = -1;         // for a secret over several rows: its least covered row (from 0)
    double rowCoverage = 0;  // and the share of that row's ink inside the hits
    QString worstRow;     // that row for a message: its index, its text, the share covered
    QString category;     // of the best hit
    QRectF best;          // the best hit's box without its padding, display pixels
    bool covered() const { return coverage >= 0.9 && iou >= 0.5; }
};
Verdict judge(const SecretInk& ink, const std::vector<SensitiveHit>& hits, const DisplayTarget& target);

// The hits that touch no secret's ink (their box without padding meets no ink box).
std::vector<SensitiveHit> falseHits(const std::vector<SecretInk>& inks, const std::vector<SensitiveHit>& hits,
                                    const DisplayTarget& target);

// A screen of the corpus as captured: the program's picture with and without its secrets. The
// program stays on screen with its secrets until the screen goes away.
struct Screen {
    Screen() = default;
    Screen(Screen&&) = default;
    Screen& operator=(Screen&&) = default;
    ~Screen();
    const App* app = nullptr;
    QString folder;  // holds the file the program shows; removed with the screen
    std::unique_ptr<RunningApp> running;
    CorpusText text;
    platform::CaptureResult with;  // the capture, with the windows it shows
    QImage without;
    QRect window;  // the program's window, display pixels
    std::vector<SecretInk> inks;
};

// Shows the app's corpus file without and then with its secrets and captures both. None, with
// `why`, when the program or the capture fails.
// The file lies in a folder of the temporary directory named after the app and `purpose`
// (letters only): programs show its path in their title, and a random name would be read as
// different text on every run.
std::optional<Screen> captureScreen(const App& app, platform::ScreenCapture& capture, std::uint32_t displayID,
                                    const QString& purpose, QString* why);

// A capture source that replays pictures of `screen` as display `target` shows them, with the
// windows the real capture saw; the test sets each picture with setImage. Starts with none.
std::shared_ptr<platform::FakeScreenCapture> replayOf(const Screen& screen, const DisplayTarget& target);

// Everything written to standard error (the file descriptor, where Leptonica writes) while
// `work` runs.
QString standardErrorOf(const std::function<void()>& work);

}  // namespace qv::realapps
