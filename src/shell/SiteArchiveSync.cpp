// Sharing a base folder through a git remote: the folder's own changes are recorded, the
// remote's visits fetched, the two merged file by file, and the result pushed back.
//
// A file changed on one side only takes that side. A file changed on both sides to
// different bytes is a conflict: the local file stays as it is and the remote's version
// is written beside it as "<file>.theirs", so nothing is merged into a data file line by
// line and neither engineer's change is lost (the remote's is also in the history).
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "shell/SiteArchive.h"
#include "shell/SiteArchiveGit.h"

namespace kr::shell::archive {

namespace {

constexpr const char* kRemote = "origin";
constexpr const char* kBranch = "refs/heads/main";
constexpr const char* kTracking = "refs/remotes/origin/main";

// Credentials come from the user's own set-up only: the ssh agent for ssh remotes, the
// system's default credentials (Kerberos/NTLM) for https. Each kind is offered once, so a
// remote that refuses them all ends the attempt instead of asking again forever.
// One payload for every callback of a fetch or push.
struct CallbackState {
    bool agentTried = false, defaultTried = false, userTried = false;
    std::string rejected;  // a push the remote refused, with its reason
};

int credentials(git_credential** out, const char*, const char* userFromUrl, unsigned int allowed, void* payload) {
    auto* st = static_cast<CallbackState*>(payload);
    if ((allowed & GIT_CREDENTIAL_SSH_KEY) && !st->agentTried) {
        st->agentTried = true;
        return git_credential_ssh_key_from_agent(out, userFromUrl ? userFromUrl : currentUser().c_str());
    }
    if ((allowed & GIT_CREDENTIAL_USERNAME) && !st->userTried) {
        st->userTried = true;
        return git_credential_username_new(out, userFromUrl ? userFromUrl : currentUser().c_str());
    }
    if ((allowed & GIT_CREDENTIAL_DEFAULT) && !st->defaultTried) {
        st->defaultTried = true;
        return git_credential_default_new(out);
    }
    return GIT_PASSTHROUGH;
}

int pushUpdate(const char* ref, const char* status, void* payload) {
    if (status) static_cast<CallbackState*>(payload)->rejected = fmt::format("{}: {}", ref, status);
    return 0;
}

// A remote that is a folder on this machine or a network share: a new team's shared
// repository is made there (bare) when the folder does not exist yet or is empty and its
// parent exists. Addresses with a scheme or a host ("ssh://", "host:path") are left alone.
void makeLocalRemote(const std::string& url) {
    std::string path = url;
    if (path.rfind("file://", 0) == 0) path = path.substr(7);
    else if (path.empty() || path[0] != '/') return;
    std::error_code ec;
    const fs::path p(path);
    if (!fs::is_directory(p.parent_path(), ec)) return;
    if (fs::exists(p, ec) && !(fs::is_directory(p, ec) && fs::is_empty(p, ec))) return;
    git_repository* bare = nullptr;
    if (git_repository_init(&bare, p.c_str(), 1) == 0) {
        git_repository_set_head(bare, kBranch);
        git_repository_free(bare);
    }
}

// The remote's address as the repository's configuration keeps it ("remote.origin.url",
// where git tools find it too); empty when none is set.
std::string remoteUrl(git_repository* repo) {
    git_config* c = nullptr;
    if (git_repository_config(&c, repo) != 0) return {};
    git_buf buf = GIT_BUF_INIT;
    std::string url;
    if (git_config_get_string_buf(&buf, c, "remote.origin.url") == 0 && buf.ptr) url = buf.ptr;
    git_buf_dispose(&buf);
    git_config_free(c);
    return url;
}

// The remote to fetch from and push to, set first when `url` is given. It is used as an
// anonymous remote with explicit refspecs and without "insteadOf" rewriting: libgit2 1.5
// leaks the match data of every configuration pattern it searches for those.
git::Remote remoteOf(git_repository* repo, const std::string& url, std::string& error) {
    if (!url.empty()) {
        makeLocalRemote(url);
        git_config* c = nullptr;
        const bool set = git_repository_config(&c, repo) == 0 &&
                         git_config_set_string(c, "remote.origin.url", url.c_str()) == 0 &&
                         git_config_set_string(c, "remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*") == 0;
        git_config_free(c);
        if (!set) {
            error = git::lastError("the remote " + url + " cannot be set");
            return nullptr;
        }
    }
    const std::string address = remoteUrl(repo);
    if (address.empty()) {
        error = "the base folder has no remote (kyrenctl archive sync BASE --remote URL sets one)";
        return nullptr;
    }
    git_remote* r = nullptr;
    git_remote_create_options o = GIT_REMOTE_CREATE_OPTIONS_INIT;
    o.repository = repo;
    o.flags = GIT_REMOTE_CREATE_SKIP_INSTEADOF | GIT_REMOTE_CREATE_SKIP_DEFAULT_FETCHSPEC;
    if (git_remote_create_with_opts(&r, address.c_str(), &o) != 0) {
        error = git::lastError("the remote " + address + " cannot be used");
        return nullptr;
    }
    return git::Remote(r);
}

git::Commit commitOfRef(git_repository* repo, const char* ref) {
    git_oid id;
    if (git_reference_name_to_id(&id, repo, ref) != 0) return nullptr;
    return git::lookup(repo, id);
}

}  // namespace

SyncResult syncBase(const data::TKyRen& settings, const fs::path& base, const std::string& remoteUrl) {
    SyncResult r;
    std::error_code ec;
    if (!fs::is_directory(base, ec)) {
        r.error = base.string() + " is not a folder";
        return r;
    }
    git::Repo repo = git::openOrAdopt(base, r.error);
    if (!repo) return r;
    git::Remote remote = remoteOf(repo.get(), remoteUrl, r.error);
    if (!remote) return r;
    r.remote = git_remote_url(remote.get()) ? git_remote_url(remote.get()) : "";

    // The folder's own changes since the last visit recorded first, so the merge sees them.
    {
        git::Commit h = git::head(repo.get());
        git::Tree t = git::treeOf(h.get());
        std::set<std::string> paths;
        for (const std::string& p : git::filesUnder(repo.get(), t.get(), "")) paths.insert(p);
        for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->path().filename() == ".git") {
                it.disable_recursion_pending();
                continue;
            }
            const std::string rel = git::relativeTo(base, it->path());
            if (it->is_regular_file() && !rel.ends_with(".theirs") && !rel.ends_with(".archive-tmp")) paths.insert(rel);
        }
        const std::vector<std::string> all(paths.begin(), paths.end());
        git::commitPaths(repo.get(), all,
                         fmt::format("Files changed in the folder, recorded before a sync\n\nChanged: {}\nUser: {}\nHost: {}\n",
                                     changesSinceHead(settings, repo.get(), all), currentUser(), currentHost()),
                         {}, r.error);
        if (!r.error.empty()) return r;
    }

    CallbackState creds;
    git_fetch_options fo = GIT_FETCH_OPTIONS_INIT;
    fo.callbacks.credentials = credentials;
    fo.callbacks.payload = &creds;
    char fetchSpec[] = "+refs/heads/main:refs/remotes/origin/main";
    char* fetchSpecs[] = {fetchSpec};
    const git_strarray fetchRefspecs{fetchSpecs, 1};
    if (git_remote_fetch(remote.get(), &fetchRefspecs, &fo, "sync") != 0) {
        r.unreachable = true;
        r.error = git::lastError("the remote " + r.remote + " cannot be reached");
        return r;
    }

    git::Commit ours = git::head(repo.get());
    git::Commit theirs = commitOfRef(repo.get(), kTracking);
    if (theirs && ours && git_oid_equal(git_commit_id(ours.get()), git_commit_id(theirs.get()))) {
        r.ok = true;  // already in step
        return r;
    }
    if (theirs) {
        git_oid baseId;
        const bool related = ours && git_merge_base(&baseId, repo.get(), git_commit_id(ours.get()),
                                                    git_commit_id(theirs.get())) == 0;
        const bool theyAreBehind = related && git_oid_equal(&baseId, git_commit_id(theirs.get()));
        if (!theyAreBehind) {
            git::Commit mergeBase = related ? git::lookup(repo.get(), baseId) : nullptr;
            git::Tree tb = git::treeOf(mergeBase.get()), to = git::treeOf(ours.get()), tt = git::treeOf(theirs.get());
            std::vector<std::string> touched;
            for (const std::string& f : git::changedFiles(repo.get(), tb.get(), tt.get(), "")) {
                const auto mine = git::fileAt(repo.get(), to.get(), f), other = git::fileAt(repo.get(), tt.get(), f),
                           was = git::fileAt(repo.get(), tb.get(), f);
                if (mine == other) continue;
                if (mine == was) {  // changed there only: take theirs
                    if (other) {
                        if (!git::writeFileAtomic(base / f, *other, r.error)) return r;
                    } else {
                        fs::remove(base / f, ec);
                    }
                    r.updated.push_back(f);
                    touched.push_back(f);
                } else {  // changed on both sides: keep ours, theirs beside it
                    if (!git::writeFileAtomic(base / (f + ".theirs"), other.value_or(std::string()), r.error)) return r;
                    r.conflicts.push_back(f);
                }
            }
            const bool weAreBehind = related && ours && git_oid_equal(&baseId, git_commit_id(ours.get()));
            if (weAreBehind || !ours) {
                // Nothing of ours to merge: the branch moves to theirs.
                git_reference* ref = nullptr;
                if (git_reference_create(&ref, repo.get(), kBranch, git_commit_id(theirs.get()), 1, "sync") != 0) {
                    r.error = git::lastError("the archive cannot move to the remote's visits");
                    return r;
                }
                git_reference_free(ref);
                git_index* ix = nullptr;
                if (git_repository_index(&ix, repo.get()) == 0) {
                    git::Index index(ix);
                    git_index_read_tree(index.get(), tt.get());
                    git_index_write(index.get());
                }
            } else {
                std::string message = "Merged the visits of " + r.remote + "\n\n";
                message += fmt::format("Changed: {}\n", changesSinceHead(settings, repo.get(), touched));
                for (const std::string& f : r.conflicts) message += "Conflict: " + f + " (theirs kept as .theirs)\n";
                message += fmt::format("User: {}\nHost: {}\n", currentUser(), currentHost());
                git::commitPaths(repo.get(), touched, message, {theirs.get()}, r.error);
                if (!r.error.empty()) return r;
            }
        }
    }

    // Push what we have (the merge, or our own visits the remote lacks).
    git::Commit now = git::head(repo.get());
    if (now && !(theirs && git_oid_equal(git_commit_id(now.get()), git_commit_id(theirs.get())))) {
        git_push_options po = GIT_PUSH_OPTIONS_INIT;
        CallbackState pushCreds;
        po.callbacks.credentials = credentials;
        po.callbacks.payload = &pushCreds;
        po.callbacks.push_update_reference = pushUpdate;
        char pushSpec[] = "refs/heads/main:refs/heads/main";
        char* pushSpecs[] = {pushSpec};
        const git_strarray refspecs{pushSpecs, 1};
        if (git_remote_push(remote.get(), &refspecs, &po) != 0) {
            r.unreachable = true;
            r.error = git::lastError("the visits cannot be pushed to " + r.remote);
            return r;
        }
        if (!pushCreds.rejected.empty()) {
            r.error = "the remote refused the visits (" + pushCreds.rejected + "); sync again to merge its new visits";
            return r;
        }
        r.pushed = true;
    }
    r.ok = true;
    return r;
}

RemoteState remoteState(const fs::path& base) {
    RemoteState s;
    std::string error;
    git::Repo repo = git::open(base, error);
    if (!repo) return s;
    s.remote = remoteUrl(repo.get());
    s.hasRemote = !s.remote.empty();
    if (!s.hasRemote) return s;
    git::Commit ours = git::head(repo.get()), theirs = commitOfRef(repo.get(), kTracking);
    if (ours && theirs)
        git_graph_ahead_behind(&s.ahead, &s.behind, repo.get(), git_commit_id(ours.get()), git_commit_id(theirs.get()));
    return s;
}

}  // namespace kr::shell::archive
