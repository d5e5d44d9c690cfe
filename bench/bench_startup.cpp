// Time from process start to the first exposed main window, next to the
// floor: the plainest program showing an empty QMainWindow with the same
// expose probe, linking the widgets library alone. Both run offscreen with a
// prepared home folder (agreement accepted), best of several starts each,
// alternating, in the same run.
//
// Three more starts of the floor say how much of the gap any window of this
// tool must pay: one with the shared libraries the program links and the
// floor does not (loaded before main, as the program's are), one that also
// lays out and shows a line of text (the first font and the first shaping,
// which an empty window never does), and one that builds the program's own
// first frame from plain widgets, its pictures left out, with those
// libraries loaded: a lower bound of what the toolkit alone charges for the
// picture, so that the ratio to it bounds what the program's own code adds.
#include "app/exposeprobe.h"
#include "core/crypttext.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int Starts = 21;

// The names of the shared libraries an ELF file asks for (empty if it is no
// 64-bit ELF file this code can read).
std::set<std::string> neededLibraries(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    Elf64_Ehdr eh;
    if (file.size() < sizeof eh)
        return names;
    std::memcpy(&eh, file.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64
        || eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff + quint64(eh.e_shnum) * sizeof(Elf64_Shdr) > file.size())
        return names;
    const auto section = [&](int i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, file.data() + eh.e_shoff + quint64(i) * sizeof sh, sizeof sh);
        return sh;
    };
    for (int i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr dyn = section(i);
        if (dyn.sh_type != SHT_DYNAMIC || dyn.sh_link >= eh.e_shnum)
            continue;
        const Elf64_Shdr str = section(int(dyn.sh_link));
        if (dyn.sh_offset + dyn.sh_size > file.size() || str.sh_offset + str.sh_size > file.size())
            return names;
        for (quint64 off = 0; off + sizeof(Elf64_Dyn) <= dyn.sh_size; off += sizeof(Elf64_Dyn)) {
            Elf64_Dyn d;
            std::memcpy(&d, file.data() + dyn.sh_offset + off, sizeof d);
            if (d.d_tag == DT_NEEDED && d.d_un.d_val < str.sh_size)
                names.insert(std::string(file.c_str() + str.sh_offset + d.d_un.d_val));
        }
    }
    return names;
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
                || v.rfind("LD_PRELOAD=", 0) == 0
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
    qint64 start(const std::string &program, const std::vector<std::string> &args,
                 const std::string &extraEnv = std::string())
    {
        QFile::remove(probe);
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        std::string extra = extraEnv;
        if (!extra.empty())
            envp.push_back(extra.data());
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

void BM_StartupToFirstExpose(benchmark::State &state)
{
    Fixture fx;
    const std::string program = DORVANIK_BINARY;
    const std::string floor = STARTUP_FLOOR_BINARY;
    // What the program links and the floor does not, loaded into the floor by name.
    std::string preload;
    const std::set<std::string> own = neededLibraries(floor);
    for (const std::string &lib : neededLibraries(program)) {
        // The dynamic loader itself is in every process already.
        if (!own.count(lib) && lib.rfind("ld-linux", 0) != 0)
            preload += (preload.empty() ? "LD_PRELOAD=" : ":") + lib;
    }
    qint64 bestProgram = -1, bestFloor = -1, bestLinked = -1, bestText = -1, bestWindow = -1;
    const auto keepBest = [](qint64 t, qint64 &best) {
        if (t > 0 && (best < 0 || t < best))
            best = t;
    };
    for (auto _ : state) {
        for (int i = 0; i < Starts; ++i) {
            keepBest(fx.start(floor, {}), bestFloor);
            keepBest(fx.start(program, {}), bestProgram);
            keepBest(fx.start(floor, {}, preload), bestLinked);
            keepBest(fx.start(floor, {"--text"}, preload), bestText);
            keepBest(fx.start(floor, {"--window"}, preload), bestWindow);
        }
    }
    if (bestProgram <= 0 || bestFloor <= 0 || bestLinked <= 0 || bestText <= 0 || bestWindow <= 0) {
        state.SkipWithError("a start did not reach its first expose");
        return;
    }
    const double ratio = double(bestProgram) / double(bestFloor);
    state.counters["program_ms"] = bestProgram / 1e6;
    state.counters["floor_ms"] = bestFloor / 1e6;
    state.counters["ratio"] = ratio;
    state.counters["linked_ms"] = bestLinked / 1e6;
    state.counters["linked_text_ms"] = bestText / 1e6;
    state.counters["ratio_linked_text"] = double(bestProgram) / double(bestText);
    state.counters["same_window_ms"] = bestWindow / 1e6;
    state.counters["ratio_same_window"] = double(bestProgram) / double(bestWindow);
    std::printf("startup to first expose: best of %d, %.1f ms; empty window %.1f ms; ratio %.2f (target <= 1.3)\n",
                Starts, bestProgram / 1e6, bestFloor / 1e6, ratio);
    std::printf("  empty window with the program's other libraries (%s) %.1f ms, and a line of text %.1f ms: "
                "ratio to that %.2f\n",
                preload.empty() ? "none" : preload.c_str() + std::strlen("LD_PRELOAD="), bestLinked / 1e6,
                bestText / 1e6, double(bestProgram) / double(bestText));
    std::printf("  the same first frame from plain widgets, without its pictures, with those libraries %.1f ms "
                "(%.2f of the empty window): ratio to that %.2f\n",
                bestWindow / 1e6, double(bestWindow) / double(bestFloor), double(bestProgram) / double(bestWindow));
}
BENCHMARK(BM_StartupToFirstExpose)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
