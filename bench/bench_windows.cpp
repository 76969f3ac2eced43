// Each window opened through the real program: start-up on a sample catalogue (the settings file
// names the folder), the main window's button clicked (for the tracks window, Edit Tracks in the
// compilation list), timed until the window has painted and the user-interface thread went idle.
// Every opening runs in a process of its own, so that it pays what a user's first opening pays
// (the tables read, the models filled), and ends as the program does (the indexes it sorted
// saved). The first run of each window starts without index files (first_s: as after the sample
// was made, or another program changed the tables); the figures of the runs after it are
// medians, each also as a ratio to one plain read() of the tables the window shows, measured in
// the same process: into a buffer read into before (read_s, vs_read), and into memory newly
// taken from the system, as a program's first read of a table pays it (fresh_s, vs_fresh).
// With --sort-anew every run starts without index files, so the medians are first openings.
//   brellon-bench-windows [DIR] [--runs N] [--window NAME]... [--sort-anew]
// Without DIR a sample of BRELLON_BENCH_ARTISTS artists (default 1000000) is made in TMPDIR and
// removed at the end; a DIR that does not exist yet is made with the sample generator and kept.
#include "BenchFolder.h"
#include "app/Startup.h"
#include "app/frmMain.h"
#include "ui/MessageService.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

struct Window {
    const char* name;                // on the command line and in the table
    const char* button;              // on the main window
    const char* type;                // the class of the window that opens
    const char* opener;              // a window to open first (untimed), or nullptr
    const char* inOpener;            // the button pressed there
    std::vector<const char*> tables; // what the window shows
};

const std::vector<Window>& windows()
{
    static const std::vector<Window> all = {
        {"artist-list", "cmdBand", "frmBandList", nullptr, nullptr, {"BANDS"}},
        {"compilation-list", "cmdCompilation", "frmCompList", nullptr, nullptr, {"COMPS"}},
        {"tracks",
         "cmdCompilation",
         "frmCompTrks",
         "frmCompList",
         "cmdTracks",
         {"BANDS", "COMPTRKS"}},
        {"search", "cmdTracks", "frmCompSearch", nullptr, nullptr, {"BANDS"}},
        {"artist-grid", "Command1", "frmBandList2", nullptr, nullptr, {"BANDS"}},
    };
    return all;
}

double threadSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The process's resident and peak resident memory, in MiB.
double statusMiB(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0)
            return std::strtod(line.c_str() + n + 1, nullptr) / 1024.0;
    return 0;
}

// Runs the event loop until a window of the type has painted and then a slice of 20 ms passes
// with under 1 ms of the thread's time. The opening ends where the thread last went to wait
// after a burst of work of 0.2 ms or more (the event dispatcher's aboutToBlock), not at the
// quiet slice's start, which only says the work ended somewhere in the slice before it; a
// shorter burst after it is the harness's own timer, or one of Qt's that finds nothing to do
// (a combo box checks its size 20 ms after its rows changed). Answers the wall time and the
// thread's time to that moment.
struct Opening {
    double wall = 0, cpu = 0;
    QWidget* window = nullptr;
};

// Notes the first paint of a window of the type.
class PaintSeen : public QObject
{
public:
    explicit PaintSeen(const char* type) : m_type(type) {}
    QWidget* window = nullptr;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (!window && e->type() == QEvent::Paint && o->isWidgetType()) {
            QWidget* w = static_cast<QWidget*>(o)->window();
            if (std::strcmp(w->metaObject()->className(), m_type) == 0)
                window = w;
        }
        return false;
    }

private:
    const char* m_type;
};

Opening openAndWait(QAbstractButton* button, const char* type)
{
    PaintSeen seen(type);
    qApp->installEventFilter(&seen);
    QElapsedTimer clock;
    clock.start();
    const double cpu0 = threadSeconds();
    // Where the thread last went to wait after working, and its own time then. Spells with
    // under 1 ms off the processor between them count as one burst, so that a chain of small
    // events counts as the work it is.
    qint64 workedUntil = 0, waitedAt = 0;
    double workedCpu = cpu0, burstCpu = cpu0, waitCpu = cpu0;
    const QMetaObject::Connection waits = QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [&] {
            const qint64 at = clock.nsecsElapsed();
            const double now = threadSeconds();
            if (static_cast<double>(at - waitedAt) / 1e9 - (now - waitCpu) >= 0.001)
                burstCpu = waitCpu; // it waited before this spell: a new burst
            if (now - burstCpu >= 0.0002) {
                workedUntil = at;
                workedCpu = now;
            }
            waitedAt = at;
            waitCpu = now;
        });
    button->click();
    Opening o;
    for (;;) {
        const bool painted = seen.window != nullptr;
        const double sliceCpu = threadSeconds();
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
        if (painted && threadSeconds() - sliceCpu < 0.001) {
            o.wall = static_cast<double>(workedUntil) / 1e9;
            o.cpu = workedCpu - cpu0;
            break;
        }
        if (clock.elapsed() > 120'000) {
            std::fprintf(stderr, "%s did not open\n", type);
            std::exit(1);
        }
    }
    QObject::disconnect(waits);
    qApp->removeEventFilter(&seen);
    o.window = seen.window;
    return o;
}

template <class T> T* child(QWidget* parent, const char* name)
{
    T* found = parent ? parent->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    if (!found) {
        std::fprintf(stderr, "no %s\n", name);
        std::exit(1);
    }
    return found;
}

// One opening in this process; prints "wall cpu read rssDelta hwm freshRead".
int runOne(const std::string& folder, const Window& w)
{
    const fs::path settings = fs::temp_directory_path() /
                              ("brellon-bench-windows-" + std::to_string(::getpid()) + ".ini");
    {
        std::ofstream ini(settings);
        ini << "[FileLocations]\nDatabase=" << folder << "\n";
    }
    auto main = app::startUp(QString::fromStdString(settings.string()));
    fs::remove(settings);
    if (!main)
        return 1;
    ui::MessageService::setStandIn(true); // a box would be answered, and fail the run
    QApplication::processEvents();
    QAbstractButton* button = child<QAbstractButton>(main.get(), w.button);
    if (w.opener) {
        QWidget* opener = openAndWait(button, w.opener).window;
        auto* list = child<QAbstractItemView>(opener, "lstCompilations");
        list->setCurrentIndex(list->model()->index(0, 0));
        button = child<QAbstractButton>(opener, w.inOpener);
    }
    const double rss0 = statusMiB("VmRSS:");
    const Opening o = openAndWait(button, w.type);
    const double rss = statusMiB("VmRSS:") - rss0, peak = statusMiB("VmHWM:");
    if (!o.window || !ui::MessageService::shownBoxes().empty()) {
        std::fprintf(stderr, "%s: the window did not open cleanly\n", w.name);
        return 1;
    }
    std::vector<double> reads, fresh;
    for (int i = 0; i < 3; ++i) {
        double r = 0, f = 0;
        for (const char* t : w.tables) {
            r += plainReadSeconds(tableFile(folder, t));
            f += freshReadSeconds(tableFile(folder, t));
        }
        reads.push_back(r);
        fresh.push_back(f);
    }
    std::sort(reads.begin(), reads.end());
    std::sort(fresh.begin(), fresh.end());
    std::printf("%.6f %.6f %.6f %.1f %.1f %.6f\n", o.wall, o.cpu, reads[1], rss, peak, fresh[1]);
    std::fflush(stdout);
    app::shutDown(std::move(main)); // as the program ends: the indexes sorted here saved
    return 0;
}

struct Figures {
    std::vector<double> wall, cpu, read, rss, hwm, fresh;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs this program on one window in a child process and reads its figures.
bool runChild(const std::string& self, const std::string& folder, const Window& w, Figures* out)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl(self.c_str(), self.c_str(), "--one", folder.c_str(), w.name,
                static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return false;
    }
    FILE* p = ::fdopen(fds[0], "r");
    char line[512] = {};
    double f[6] = {};
    bool ok = false;
    while (p && std::fgets(line, sizeof line, p))
        if (std::sscanf(line, "%lf %lf %lf %lf %lf %lf", &f[0], &f[1], &f[2], &f[3], &f[4],
                        &f[5]) == 6)
            ok = true;
        else if (!std::strstr(line, "This plugin does not support") &&
                 !std::strstr(line, "XDG_RUNTIME_DIR"))
            std::fputs(line, stderr);
    if (p)
        std::fclose(p);
    int status = 0;
    ok = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
    if (ok && out) {
        out->wall.push_back(f[0]);
        out->cpu.push_back(f[1]);
        out->read.push_back(f[2]);
        out->rss.push_back(f[3]);
        out->hwm.push_back(f[4]);
        out->fresh.push_back(f[5]);
    }
    return ok;
}

double tablesMiB(const std::string& folder, const Window& w)
{
    double bytes = 0;
    for (const char* t : w.tables)
        bytes += static_cast<double>(fs::file_size(tableFile(folder, t)));
    return bytes / (1024.0 * 1024.0);
}

} // namespace

namespace
{

int runHarness(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--one") == 0) {
        if (!std::getenv("QT_QPA_PLATFORM"))
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QApplication app(argc, argv);
        for (const Window& w : windows())
            if (w.name == std::string(argv[3]))
                return runOne(argv[2], w);
        return 2;
    }
    std::string folder;
    int runs = 5;
    bool sortAnew = false;
    std::vector<std::string> chosen;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--window" && i + 1 < argc)
            chosen.push_back(argv[++i]);
        else if (a == "--sort-anew")
            sortAnew = true;
        else if (!a.empty() && a[0] != '-' && folder.empty())
            folder = a;
        else {
            std::fprintf(stderr, "usage: %s [DIR] [--runs N] [--window NAME]... [--sort-anew]\n",
                         argv[0]);
            return 2;
        }
    }
    std::unique_ptr<BenchFolder> scratch;
    if (folder.empty()) {
        scratch = std::make_unique<BenchFolder>(BenchFolder::empty("brellon-bench-windows"));
        folder = scratch->path() + "/catalogue";
    }
    if (!fs::exists(folder)) {
        const long artists = static_cast<long>(benchArtists());
        std::fprintf(stderr, "making a sample of %ld artists in %s\n", artists, folder.c_str());
        const std::string n = std::to_string(artists), tenth = std::to_string(artists / 10);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(BRELLON_CATALOGUE_TOOL, BRELLON_CATALOGUE_TOOL, "sample", folder.c_str(),
                    "--artists", n.c_str(), "--compilations", tenth.c_str(), "--rows", n.c_str(),
                    static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            return 1;
    }
    const std::string self = fs::canonical("/proc/self/exe").string();
    std::printf("%-17s %8s %8s %8s %8s %8s %8s %8s %9s %9s %9s\n", "window", "first_s", "open_s",
                "cpu_s", "read_s", "vs_read", "fresh_s", "vs_fresh", "rss_MiB", "peak_MiB",
                "table_MiB");
    int failed = 0;
    for (const Window& w : windows()) {
        if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), w.name) == chosen.end())
            continue;
        Figures first, f;
        const auto removeIndexFiles = [&folder] {
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path().extension() == ".bix")
                    fs::remove(entry.path());
        };
        removeIndexFiles();
        bool ok = runChild(self, folder, w, &first); // the index files made, the cache warm
        for (int r = 0; ok && r < runs; ++r) {
            if (sortAnew)
                removeIndexFiles();
            ok = runChild(self, folder, w, &f);
        }
        if (!ok) {
            std::printf("%-17s failed\n", w.name);
            ++failed;
            continue;
        }
        const double read = median(f.read), fresh = median(f.fresh);
        std::printf("%-17s %8.3f %8.3f %8.3f %8.3f %8.2f %8.3f %8.2f %9.0f %9.0f %9.0f\n", w.name,
                    first.wall.front(), median(f.wall), median(f.cpu), read,
                    read > 0 ? median(f.wall) / read : 0, fresh,
                    fresh > 0 ? median(f.wall) / fresh : 0, median(f.rss), median(f.hwm),
                    tablesMiB(folder, w));
        std::fflush(stdout);
    }
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return runHarness(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
