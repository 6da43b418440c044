#pragma once
// The per-user settings store: a tree of folders, each holding named values of three
// kinds (32-bit integer, text, binary). Folder paths are relative to the program's root
// and use "\" between levels ("Communication\J1"); folder and value names match without
// regard to case and keep the case they were first written with.
//
// Readers get std::nullopt for a value that is absent or of another kind, so the caller
// applies its default. Writers change the store in memory; flush() makes the changes
// durable (a no-op for the in-memory store).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>


namespace kr::platform {

// Result of an operation that can fail; the message says what and where.
struct StoreStatus {
    bool ok = true;
    std::string error;
    static StoreStatus failure(std::string msg) { return {false, std::move(msg)}; }
    explicit operator bool() const { return ok; }
};

enum class ValueKind { Integer, Text, Binary };

// One value as it is kept in a store.
struct StoreValue {
    ValueKind kind = ValueKind::Integer;
    std::int32_t integer = 0;
    std::string text;
    std::vector<std::uint8_t> binary;
};

// Text form of a value in the INI file: integers bare decimal ("dword:XXXXXXXX" is also
// read), texts in double quotes with \\ \" \n \r \t \xHH escapes, binary as "hex:" and
// pairs of hexadecimal digits. A bare word that is none of these reads as a text, so a
// hand-edited file stays usable.
std::string encodeValue(const StoreValue& v);
std::optional<StoreValue> decodeValue(const std::string& raw);

// Normalises a folder path: "/" becomes "\", repeated and outer separators are dropped.
std::string normaliseFolder(const std::string& folder);

class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    virtual bool folderExists(const std::string& folder) const = 0;
    virtual std::optional<StoreValue> readValue(const std::string& folder, const std::string& name) const = 0;
    virtual std::vector<std::string> listFolders() const = 0;                          // in file order
    virtual std::vector<std::string> listValues(const std::string& folder) const = 0;  // in file order

    virtual void createFolder(const std::string& folder) = 0;
    virtual void writeValue(const std::string& folder, const std::string& name, const StoreValue& v) = 0;
    // Removes a value; true when it existed.
    virtual bool deleteValue(const std::string& folder, const std::string& name) = 0;
    // Makes all changes durable.
    virtual StoreStatus flush() = 0;

    // Typed helpers. A Boolean is kept as an integer, 1 or 0; any non-zero reads as true.
    bool valueExists(const std::string& folder, const std::string& name) const {
        return readValue(folder, name).has_value();
    }
    std::optional<std::int32_t> readInt(const std::string& folder, const std::string& name) const;
    std::optional<bool> readBool(const std::string& folder, const std::string& name) const;
    std::optional<std::string> readText(const std::string& folder, const std::string& name) const;
    std::optional<std::vector<std::uint8_t>> readBinary(const std::string& folder, const std::string& name) const;
    std::int32_t readInt(const std::string& folder, const std::string& name, std::int32_t def) const {
        return readInt(folder, name).value_or(def);
    }
    bool readBool(const std::string& folder, const std::string& name, bool def) const {
        return readBool(folder, name).value_or(def);
    }
    std::string readText(const std::string& folder, const std::string& name, const std::string& def) const {
        return readText(folder, name).value_or(def);
    }
    std::vector<std::uint8_t> readBinary(const std::string& folder, const std::string& name,
                                         const std::vector<std::uint8_t>& def) const {
        return readBinary(folder, name).value_or(def);
    }

    void writeInt(const std::string& folder, const std::string& name, std::int32_t v);
    virtual void writeBool(const std::string& folder, const std::string& name, bool v) { writeInt(folder, name, v ? 1 : 0); }
    void writeText(const std::string& folder, const std::string& name, const std::string& v);
    void writeBinary(const std::string& folder, const std::string& name, const std::vector<std::uint8_t>& v);
};

// A store kept in memory in INI form: unknown sections, values and comments survive a
// round trip through text. Used directly by tests and as the body of the file store.
class MemoryStore : public SettingsStore {
public:
    MemoryStore();
    ~MemoryStore() override;
    MemoryStore(const MemoryStore&) = delete;
    MemoryStore& operator=(const MemoryStore&) = delete;

    // Replaces the content with the parsed text; false when the text cannot be parsed.
    bool loadText(const std::string& text);
    std::string toText() const;

    bool folderExists(const std::string& folder) const override;
    std::optional<StoreValue> readValue(const std::string& folder, const std::string& name) const override;
    std::vector<std::string> listFolders() const override;
    std::vector<std::string> listValues(const std::string& folder) const override;
    void createFolder(const std::string& folder) override;
    void writeValue(const std::string& folder, const std::string& name, const StoreValue& v) override;
    bool deleteValue(const std::string& folder, const std::string& name) override;
    StoreStatus flush() override { return {}; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A writable store on top of read-only layers. A value is read from the topmost store
// that holds it (the writable one first, then the layers from last added to first
// added); writes and deletes go to the writable store only.
class LayeredStore : public SettingsStore {
public:
    explicit LayeredStore(std::unique_ptr<SettingsStore> top) : top_(std::move(top)) {}
    // Adds a read-only layer above the layers added before it (and below the top store).
    void addLayer(std::unique_ptr<SettingsStore> layer) { layers_.push_back(std::move(layer)); }
    SettingsStore& top() { return *top_; }

    bool folderExists(const std::string& folder) const override;
    std::optional<StoreValue> readValue(const std::string& folder, const std::string& name) const override;
    std::vector<std::string> listFolders() const override;
    std::vector<std::string> listValues(const std::string& folder) const override;
    void createFolder(const std::string& folder) override { top_->createFolder(folder); }
    void writeValue(const std::string& folder, const std::string& name, const StoreValue& v) override {
        top_->writeValue(folder, name, v);
    }
    bool deleteValue(const std::string& folder, const std::string& name) override {
        return top_->deleteValue(folder, name);
    }
    StoreStatus flush() override { return top_->flush(); }

private:
    std::unique_ptr<SettingsStore> top_;
    std::vector<std::unique_ptr<SettingsStore>> layers_;
};

}  // namespace kr::platform
