// Time from process start to the first exposed main window, next to the
// floor: the same process start showing an empty QMainWindow with the same
// expose probe. Both run offscreen with a prepared home folder (agreement
// accepted), best of several starts each, alternating, in the same run.
#include "app/exposeprobe.h"
#include "core/crypttext.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int Starts = 11;

// The floor: what showing any main window costs on this machine.
int runEmptyWindow(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QMainWindow window;
    ExposeProbe::installFromEnvironment(&window);
    window.show();
    return app.exec();
}

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Fixture
{
    QTemporaryDir dir;
    QString probe;
    std::vector<std::string> env;

    Fixture()
    {
        const QString home = dir.path() + QStringLiteral("/home");
        QDir().mkpath(home + QStringLiteral("/.halvoryn/rb"));
        QDir().mkpath(dir.path() + QStringLiteral("/config"));
        CryptText accepted;
        accepted.setText(QStringLiteral("Dorvanik_v1.44"));
        accepted.saveFile(home + QStringLiteral("/.halvoryn/rb/dorvanik.data"));
        probe = dir.path() + QStringLiteral("/exposed");
        for (char **e = environ; *e; ++e) {
            const std::string v(*e);
            if (v.rfind("DORVANIK_", 0) == 0 || v.rfind("HOME=", 0) == 0 || v.rfind("XDG_CONFIG_HOME=", 0) == 0
                || v.rfind("QT_QPA_PLATFORM=", 0) == 0 || v.rfind("XDG_RUNTIME_DIR=", 0) == 0)
                continue;
            env.push_back(v);
        }
        env.push_back("HOME=" + home.toStdString());
        env.push_back("XDG_CONFIG_HOME=" + (dir.path() + QStringLiteral("/config")).toStdString());
        env.push_back("QT_QPA_PLATFORM=offscreen");
        const QString runtime = dir.path() + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.push_back("XDG_RUNTIME_DIR=" + runtime.toStdString());
        env.push_back(std::string(ExposeProbe::Variable) + "=" + probe.toStdString());
    }

    // Nanoseconds from spawn to the first expose; -1 on failure.
    qint64 start(const std::string &program, const std::vector<std::string> &args)
    {
        QFile::remove(probe);
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        const qint64 t0 = nowNs();
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
            return -1;
        qint64 exposed = -1;
        for (int i = 0; i < 60000 && exposed < 0; ++i) {
            QFile f(probe);
            if (f.open(QIODevice::ReadOnly))
                exposed = f.readAll().trimmed().toLongLong();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        return exposed > 0 ? exposed - t0 : -1;
    }
};

std::string selfPath()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

void BM_StartupToFirstExpose(benchmark::State &state)
{
    Fixture fx;
    const std::string program = DORVANIK_BINARY;
    const std::string self = selfPath();
    qint64 bestProgram = -1, bestFloor = -1;
    for (auto _ : state) {
        for (int i = 0; i < Starts; ++i) {
            const qint64 f = fx.start(self, {"--empty-window"});
            const qint64 p = fx.start(program, {});
            if (f > 0 && (bestFloor < 0 || f < bestFloor))
                bestFloor = f;
            if (p > 0 && (bestProgram < 0 || p < bestProgram))
                bestProgram = p;
        }
    }
    if (bestProgram <= 0 || bestFloor <= 0) {
        state.SkipWithError("a start did not reach its first expose");
        return;
    }
    const double ratio = double(bestProgram) / double(bestFloor);
    state.counters["program_ms"] = bestProgram / 1e6;
    state.counters["floor_ms"] = bestFloor / 1e6;
    state.counters["ratio"] = ratio;
    std::printf("startup to first expose: best of %d, %.1f ms; empty window %.1f ms; ratio %.2f (target <= 1.3)\n",
                Starts, bestProgram / 1e6, bestFloor / 1e6, ratio);
}
BENCHMARK(BM_StartupToFirstExpose)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::string(argv[1]) == "--empty-window")
        return runEmptyWindow(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
