#pragma once
// A CUPS scheduler of the test's own: its configuration, spool and socket in a temporary
// folder, reached through CUPS_SERVER, with queues whose backend writes each job's file
// and its title and copies to a folder. Nothing of the machine's own printing is touched.
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "support/Process.h"
#include "support/TestFiles.h"

namespace kr::test {

class PrivateCups {
public:
    // Starts the scheduler; ok() false (with why()) when it cannot run here.
    PrivateCups() {
        namespace fs = std::filesystem;
        if (!fs::exists("/usr/sbin/cupsd") || !fs::exists("/usr/lib/cups/daemon")) {
            why_ = "no cupsd";
            return;
        }
        const fs::path d = dir_.path;
        for (const char* sub : {"spool", "cache", "state", "tmp", "logs", "jobs", "bin/backend"}) fs::create_directories(d / sub);
        fs::permissions(d / "jobs", fs::perms::all);
        fs::create_directory_symlink("/usr/lib/cups/daemon", d / "bin/daemon");
        socket_ = (d / "cups.sock").string();
        writeBytes(d / "cupsd.conf", "Listen " + socket_ +
                                         "\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                                         "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n");
        const std::string root = d.string();
        writeBytes(d / "cups-files.conf", "FileDevice Yes\nServerRoot " + root + "\nRequestRoot " + root + "/spool\n" +
                                              "CacheDir " + root + "/cache\nStateDir " + root + "/state\nTempDir " + root +
                                              "/tmp\nServerBin " + root + "/bin\nDataDir /usr/share/cups\nErrorLog " + root +
                                              "/logs/error_log\nAccessLog " + root + "/logs/access_log\nPageLog " + root +
                                              "/logs/page_log\n");
        // jobs:/FOLDER - each job's document as job-<id>.pdf, its title and copies beside it.
        writeBytes(d / "bin/backend/jobs",
                   "#!/bin/sh\n[ $# -eq 0 ] && { echo 'direct jobs \"Unknown\" \"Job files\"'; exit 0; }\n"
                   "dir=${DEVICE_URI#jobs:}\n"
                   "if [ -n \"$6\" ]; then cat \"$6\" > \"$dir/job-$1.tmp\"; else cat > \"$dir/job-$1.tmp\"; fi\n"
                   "printf 'title=%s\\ncopies=%s\\n' \"$3\" \"$4\" > \"$dir/job-$1.txt\"\n"
                   "mv \"$dir/job-$1.tmp\" \"$dir/job-$1.pdf\"\n");
        ::chmod((d / "bin/backend/jobs").c_str(), 0700);
        cupsd_ = std::make_unique<Process>(std::vector<std::string>{"/usr/sbin/cupsd", "-f", "-c", root + "/cupsd.conf", "-s",
                                                                    root + "/cups-files.conf"},
                                           ProcessOptions().withDeadline(std::chrono::minutes(10)));
        for (int i = 0; i < 100 && !fs::exists(socket_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!fs::exists(socket_)) why_ = "cupsd did not start: " + readBytes(d / "logs/error_log");
    }

    bool ok() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    std::string env() const { return "CUPS_SERVER=" + socket_; }
    std::filesystem::path jobs() const { return dir_.path / "jobs"; }

    // Runs a CUPS administration program (lpadmin, cupsdisable, ...) against this scheduler.
    RunResult admin(std::vector<std::string> argv) const {
        argv[0] = "/usr/sbin/" + argv[0];
        return run(std::move(argv), ProcessOptions().withEnv({env()}).withDeadline(std::chrono::seconds(30)));
    }
    // Adds an enabled queue that writes its jobs to jobs().
    bool addQueue(const std::string& name) const {
        return admin({"lpadmin", "-p", name, "-E", "-v", "jobs:" + jobs().string()}).code == 0;
    }

private:
    TempDir dir_;
    std::string socket_;
    std::string why_;
    std::unique_ptr<Process> cupsd_;
};

}  // namespace kr::test
