#pragma once

// The real-application corpus: files that mix fake secrets with ordinary prose and code, shown
// by real programs from Debian (a terminal with a dark and a light theme, a GTK and a Qt text
// editor, a GTK dialog with a Chinese and English chat log) at their default fonts, 10 pt.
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

// A corpus file: [[ ]] marks each secret, at most one per line.
struct CorpusText {
    QString withSecrets;     // the file as shown
    QString withoutSecrets;  // every secret blanked: spaces, or figure spaces for digits where the
                             // font is proportional, so the rest of the line stays in place
    QStringList secrets;     // in file order (top to bottom)
    int lines = 0;
};
CorpusText parseCorpus(const QString& marked, bool proportional);

struct App {
    QString name;        // for messages and figures
    QString file;        // in tests/data/realapps
    QString program;
    bool proportional;   // the program shows the file in a proportional font
    // The arguments that show `path`.
    QStringList (*arguments)(const QString& path);
    QSize size;          // the window is resized to this when the program does not size it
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

// Sets up what the programs read at start in this private session: GTK's cursor does not blink
// (a steady picture), no accessibility bus. Call once before starting programs.
void prepareSession();

// Captures the display until two pictures 250 ms apart differ in at most a cursor's worth of
// pixels, three times in a row, and a window shows (up to `timeoutMs`).
std::optional<platform::CaptureResult> steadyCapture(platform::ScreenCapture& capture, std::uint32_t displayID,
                                                      int timeoutMs = 20000);

// The ink of one secret: the pixels (display pixels, top-left origin) that differ between the
// picture with secrets and the picture without, on the secret's line.
struct SecretInk {
    QString secret;
    QRect box;
    std::vector<QPoint> pixels;
};

// The ink of each secret of a screen, in file order, from the two pictures inside the window
// `window`. None, with `why`, when the differences do not form one band per secret.
std::optional<std::vector<SecretInk>> inkOf(const QImage& with, const QImage& without, const QRect& window,
                                            const QStringList& secrets, QString* why);

// The picture just before a secret's line appears: `with`, with the secret's rows inside the
// window taken from `without`.
QImage beforeLineAppears(const QImage& with, const QImage& without, const QRect& window, const SecretInk& ink);

// The picture while the secrets appear one after the other: `with`, with the rows of
// inks[shown] and every later secret inside the window taken from `without`.
QImage firstSecretsShown(const QImage& with, const QImage& without, const QRect& window,
                         const std::vector<SecretInk>& inks, size_t shown);

// How the hits of a scan (global screen coordinates) treat a secret on display `target`.
struct Verdict {
    double coverage = 0;  // share of the secret's ink inside the hits
    double iou = 0;       // best IoU of a hit's box without its padding with the ink's box
    QString category;     // of the best hit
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
