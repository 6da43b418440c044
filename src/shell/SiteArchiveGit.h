#pragma once
// The few libgit2 operations the site archive needs, with owners that free what libgit2
// hands out. Internal to the site archive's files.
#include <git2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kr::shell::archive::git {

namespace fs = std::filesystem;

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const {
        if (p) Free(p);
    }
};
using Repo = std::unique_ptr<git_repository, Deleter<git_repository, git_repository_free>>;
using Index = std::unique_ptr<git_index, Deleter<git_index, git_index_free>>;
using Tree = std::unique_ptr<git_tree, Deleter<git_tree, git_tree_free>>;
using Commit = std::unique_ptr<git_commit, Deleter<git_commit, git_commit_free>>;
using Blob = std::unique_ptr<git_blob, Deleter<git_blob, git_blob_free>>;
using Entry = std::unique_ptr<git_tree_entry, Deleter<git_tree_entry, git_tree_entry_free>>;
using Ref = std::unique_ptr<git_reference, Deleter<git_reference, git_reference_free>>;
using Remote = std::unique_ptr<git_remote, Deleter<git_remote, git_remote_free>>;
using Walk = std::unique_ptr<git_revwalk, Deleter<git_revwalk, git_revwalk_free>>;
using Diff = std::unique_ptr<git_diff, Deleter<git_diff, git_diff_free>>;
using Object = std::unique_ptr<git_object, Deleter<git_object, git_object_free>>;
using Signature = std::unique_ptr<git_signature, Deleter<git_signature, git_signature_free>>;

// libgit2's last error as text, after `what`.
std::string lastError(const std::string& what);

// Opens the repository at `base` (only there: a repository further up is not the
// archive's). None when `base` has none.
Repo open(const fs::path& base, std::string& error);
// Opens it, or makes one (branch "main", ".theirs" files ignored) and records the folder's
// present files as the first commit.
Repo openOrAdopt(const fs::path& base, std::string& error);

// The commit HEAD names; none on a new repository with no commit yet.
Commit head(git_repository* repo);
Commit lookup(git_repository* repo, const git_oid& id);
// A revision as the user wrote it; none (with `error`) when it names no commit.
Commit resolve(git_repository* repo, const std::string& rev, std::string& error);
Tree treeOf(const git_commit* c);

// The bytes of `path` (relative to the repository's root, "/" separated) in a tree; none
// when the tree has no such file.
std::optional<std::string> fileAt(git_repository* repo, const git_tree* tree, const std::string& path);
// Every file path under `prefix` ("102345/"; empty: all) in a tree.
std::vector<std::string> filesUnder(git_repository* repo, const git_tree* tree, const std::string& prefix);
// Files that differ between two trees (either may be null: empty), under `prefix`.
std::vector<std::string> changedFiles(git_repository* repo, const git_tree* a, const git_tree* b,
                                      const std::string& prefix);

// Stages `paths` (relative) as they are in the folder now (a missing file is removed) and
// commits them with `message` on HEAD, with extra parents after HEAD. None when nothing
// changed (and no extra parent was given).
std::optional<git_oid> commitPaths(git_repository* repo, const std::vector<std::string>& paths,
                                   const std::string& message, const std::vector<const git_commit*>& extraParents,
                                   std::string& error);

// Writes bytes to a file in one step (a temporary beside it, then renamed over it).
bool writeFileAtomic(const fs::path& file, const std::string& bytes, std::string& error);

// "/"-separated path of `file` relative to `base`; empty when it is not inside.
std::string relativeTo(const fs::path& base, const fs::path& file);

std::string shortId(const git_oid& id);

}  // namespace kr::shell::archive::git

namespace kr::data {
struct TKyRen;
}

namespace kr::shell::archive {

// Records that differ between the last visit (HEAD) and the files in the folder now, over
// `paths` (relative to the repository's root); a file that is not a record file counts one.
std::size_t changesSinceHead(const data::TKyRen& settings, git_repository* repo, const std::vector<std::string>& paths);

}  // namespace kr::shell::archive::git
