/*
 * Wraps the libgit2 calls the archive needs in handle types and plain results: a null handle,
 * nullopt or an empty vector means not found, and any message for people goes into an error
 * out-parameter. open and openOrAdopt initialise libgit2 once per process before touching a
 * repository. commitPaths stages listed paths from the working folder, writes the index as a tree
 * and commits it onto HEAD only when the tree differs; openOrAdopt uses it for the adoption
 * commit. Reading works tree by tree: fileAt gives a blob's bytes, and changedFiles and filesUnder
 * list paths under a prefix.
 */
#include "shell/SiteArchiveGit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

#include "shell/SiteArchive.h"

namespace kr::shell::archive::git {

namespace {

void initOnce() {
    static std::once_flag once;
    // call_once runs the initialisation once, even when several threads make their first call at
    // the same time.
    std::call_once(once, [] { git_libgit2_init(); });
}

// The commit's author: the user's git identity when one is configured, else the login
// name at the host.
Signature signature(git_repository* repo) {
    git_signature* s = nullptr;
    // Uses the name and email from git configuration when set; otherwise the login name, with
    // login@host as the email.
    if (git_signature_default(&s, repo) == 0) return Signature(s);
    const std::string user = currentUser(), host = currentHost();
    if (git_signature_now(&s, user.c_str(), (user + "@" + host).c_str()) == 0) return Signature(s);
    return nullptr;
}

}  // namespace

std::string lastError(const std::string& what) {
    const git_error* e = git_error_last();
    // Falls back to what alone when libgit2 recorded no message.
    return e && e->message ? fmt::format("{}: {}", what, e->message) : what;
}

Repo open(const fs::path& base, std::string& error) {
    initOnce();
    std::error_code ec;
    // With no .git, returns null and leaves error empty. Callers turn that into "no site archive
    // in ...".
    if (!fs::exists(base / ".git", ec)) return nullptr;
    git_repository* r = nullptr;
    // NO_SEARCH stops a base folder inside another repository from opening the outer one.
    if (git_repository_open_ext(&r, base.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) {
        error = lastError("the archive of " + base.string() + " cannot be opened");
        return nullptr;
    }
    return Repo(r);
}

Repo openOrAdopt(const fs::path& base, std::string& error) {
    initOnce();
    std::error_code ec;
    if (fs::exists(base / ".git", ec)) return open(base, error);
    git_repository_init_options o = GIT_REPOSITORY_INIT_OPTIONS_INIT;
    // MKPATH creates missing folders, NO_REINIT refuses an existing repository, and the first
    // branch is "main".
    o.flags = GIT_REPOSITORY_INIT_MKPATH | GIT_REPOSITORY_INIT_NO_REINIT;
    o.initial_head = "main";
    git_repository* r = nullptr;
    if (git_repository_init_ext(&r, base.c_str(), &o) != 0) {
        error = lastError("the archive of " + base.string() + " cannot be made");
        return nullptr;
    }
    Repo repo(r);
    // A conflict's other side and our own temporary files are never part of the archive.
    {
        std::ofstream ex(base / ".git" / "info" / "exclude", std::ios::app);
        ex << "*.theirs\n*.archive-tmp\n";
    }
    // Adoption: every file already in the folder becomes the first commit.
    Index index;
    git_index* ix = nullptr;
    if (git_repository_index(&ix, repo.get()) != 0) {
        error = lastError("the archive's index cannot be read");
        return nullptr;
    }
    index.reset(ix);
    char star[] = "*";
    char* pattern[] = {star};
    // The pathspec "*" stages every file not ignored, after the exclusions above were written.
    const git_strarray all{pattern, 1};
    if (git_index_add_all(index.get(), &all, GIT_INDEX_ADD_DEFAULT, nullptr, nullptr) != 0 ||
        git_index_write(index.get()) != 0) {
        error = lastError("the files of " + base.string() + " cannot be adopted");
        return nullptr;
    }
    // An empty folder gets no commit, and HEAD stays unborn until the first recorded visit.
    if (git_index_entrycount(index.get()) > 0) {
        const std::string msg = fmt::format("Adopted the files already in this folder\n\nUser: {}\nHost: {}\n",
                                            currentUser(), currentHost());
        // With no paths, commitPaths commits the index as staged. nullopt with an empty error is
        // not a failure.
        if (!commitPaths(repo.get(), {}, msg, {}, error)) {
            if (!error.empty()) return nullptr;
        }
    }
    return repo;
}

Commit head(git_repository* repo) {
    git_oid id;
    if (git_reference_name_to_id(&id, repo, "HEAD") != 0) return nullptr;
    return lookup(repo, id);
}

Commit lookup(git_repository* repo, const git_oid& id) {
    git_commit* c = nullptr;
    if (git_commit_lookup(&c, repo, &id) != 0) return nullptr;
    return Commit(c);
}

Commit resolve(git_repository* repo, const std::string& rev, std::string& error) {
    git_object* o = nullptr;
    // Accepts any revision syntax, and peeling turns e.g. a tag into its commit.
    if (git_revparse_single(&o, repo, rev.c_str()) != 0) {
        error = fmt::format("no visit {} in the archive", rev);
        return nullptr;
    }
    Object obj(o);
    git_object* c = nullptr;
    if (git_object_peel(&c, obj.get(), GIT_OBJECT_COMMIT) != 0) {
        error = fmt::format("{} is not a visit", rev);
        return nullptr;
    }
    return Commit(reinterpret_cast<git_commit*>(c));
}

Tree treeOf(const git_commit* c) {
    git_tree* t = nullptr;
    // A null commit gives a null tree, which fileAt and the diff functions treat as empty.
    if (!c || git_commit_tree(&t, c) != 0) return nullptr;
    return Tree(t);
}

// nullopt for a null tree, a missing path, or an entry that is not a blob, such as a folder.
std::optional<std::string> fileAt(git_repository* repo, const git_tree* tree, const std::string& path) {
    if (!tree) return std::nullopt;
    git_tree_entry* e = nullptr;
    if (git_tree_entry_bypath(&e, tree, path.c_str()) != 0) return std::nullopt;
    Entry entry(e);
    if (git_tree_entry_type(entry.get()) != GIT_OBJECT_BLOB) return std::nullopt;
    git_blob* b = nullptr;
    if (git_blob_lookup(&b, repo, git_tree_entry_id(entry.get())) != 0) return std::nullopt;
    Blob blob(b);
    return std::string(static_cast<const char*>(git_blob_rawcontent(blob.get())),
                       static_cast<std::size_t>(git_blob_rawsize(blob.get())));
}

std::vector<std::string> filesUnder(git_repository* repo, const git_tree* tree, const std::string& prefix) {
    // Diffing against a null tree lists every file as added.
    return changedFiles(repo, nullptr, tree, prefix);
}

std::vector<std::string> changedFiles(git_repository* repo, const git_tree* a, const git_tree* b,
                                      const std::string& prefix) {
    git_diff_options o = GIT_DIFF_OPTIONS_INIT;
    std::string pathPrefix = prefix;
    // pathspec needs mutable char*, so pathPrefix is a local copy that outlives the diff. An empty
    // prefix means the whole tree.
    char* paths[] = {pathPrefix.data()};
    if (!prefix.empty()) {
        o.pathspec.strings = paths;
        o.pathspec.count = 1;
    }
    git_diff* d = nullptr;
    std::vector<std::string> out;
    if (git_diff_tree_to_tree(&d, repo, const_cast<git_tree*>(a), const_cast<git_tree*>(b), &o) != 0) return out;
    Diff diff(d);
    for (std::size_t i = 0; i < git_diff_num_deltas(diff.get()); ++i) {
        const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
        // The new path is used when set, else the old one.
        out.emplace_back(delta->new_file.path ? delta->new_file.path : delta->old_file.path);
    }
    return out;
}

std::optional<git_oid> commitPaths(git_repository* repo, const std::vector<std::string>& paths,
                                   const std::string& message, const std::vector<const git_commit*>& extraParents,
                                   std::string& error) {
    git_index* ix = nullptr;
    if (git_repository_index(&ix, repo) != 0) {
        error = lastError("the archive's index cannot be read");
        return std::nullopt;
    }
    Index index(ix);
    const fs::path root = git_repository_workdir(repo);
    for (const std::string& p : paths) {
        std::error_code ec;
        // A path that is not a regular file on disk is removed from the index, which records it as
        // deleted.
        const int rc = fs::is_regular_file(root / p, ec) ? git_index_add_bypath(index.get(), p.c_str())
                                                          : git_index_remove_bypath(index.get(), p.c_str());
        if (rc != 0) {
            error = lastError("the archive cannot take " + p);
            return std::nullopt;
        }
    }
    git_oid treeId;
    if (git_index_write(index.get()) != 0 || git_index_write_tree(&treeId, index.get()) != 0) {
        error = lastError("the archive's index cannot be written");
        return std::nullopt;
    }
    Commit parent = head(repo);
    // With no extra parents, an unchanged tree (or an empty index before any HEAD) returns nullopt
    // with error empty. Extra parents always produce a commit.
    if (extraParents.empty() && (parent ? git_oid_equal(&treeId, git_commit_tree_id(parent.get()))
                                        : git_index_entrycount(index.get()) == 0))
        return std::nullopt;  // nothing changed (or nothing to record yet)
    git_tree* t = nullptr;
    if (git_tree_lookup(&t, repo, &treeId) != 0) {
        error = lastError("the archive's tree cannot be read");
        return std::nullopt;
    }
    Tree tree(t);
    Signature sig = signature(repo);
    if (!sig) {
        error = lastError("no name to record the visit with");
        return std::nullopt;
    }
    std::vector<const git_commit*> parents;
    if (parent) parents.push_back(parent.get());
    parents.insert(parents.end(), extraParents.begin(), extraParents.end());
    git_oid id;
    // Moves HEAD's branch to the new commit, with the same signature as author and committer.
    if (git_commit_create(&id, repo, "HEAD", sig.get(), sig.get(), "UTF-8", message.c_str(), tree.get(),
                          parents.size(), parents.data()) != 0) {
        error = lastError("the visit cannot be recorded");
        return std::nullopt;
    }
    return id;
}

bool writeFileAtomic(const fs::path& file, const std::string& bytes, std::string& error) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // Writes a sibling ".archive-tmp" file and renames it over the target, so a reader sees either
    // the old or the new bytes. That suffix is in the archive's exclude list.
    const fs::path tmp = file.string() + ".archive-tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            error = fmt::format("{} cannot be written", tmp.string());
            fs::remove(tmp, ec);
            return false;
        }
    }
    fs::rename(tmp, file, ec);
    if (ec) {
        error = fmt::format("{} cannot be replaced: {}", file.string(), ec.message());
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

std::string relativeTo(const fs::path& base, const fs::path& file) {
    std::error_code ec;
    const fs::path b = fs::weakly_canonical(base, ec), f = fs::weakly_canonical(fs::absolute(file, ec), ec);
    const fs::path rel = f.lexically_relative(b);
    // Empty when the file is outside base (the relative path starts with "..") or is base itself.
    // generic_string gives '/' separators, as git paths use.
    if (rel.empty() || rel.begin()->string() == ".." || rel.string() == ".") return {};
    return rel.generic_string();
}

std::string shortId(const git_oid& id) {
    char buf[GIT_OID_HEXSZ + 1];
    git_oid_tostr(buf, sizeof buf, &id);
    // The first 7 hex digits of the full id.
    return std::string(buf).substr(0, 7);
}

}  // namespace kr::shell::archive::git
