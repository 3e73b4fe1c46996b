#pragma once

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/Pasteboard.hpp"

namespace platform::desktop {

// An in-memory pasteboard with its primary selection, for tests. It counts
// changes, logs every operation, can refuse writes as a desktop whose
// clipboard does not work, notes which programs took what was written, and
// plays late applications: a text armed with copyOnChangeCountRead(n, text)
// lands on the n-th read of the change count after arming (a copy answered
// late), and a reader armed with takeOnQuery(n, pid) takes the text on the
// n-th takenBy() query (a paste handled late). A clipboard manager may read
// every write at once. Another program may take a selection just as this
// process's next write to it begins, as it would while the desktop's
// helper starts up; a give-back then finds it taken. It also plays an
// owner that does not hand its contents over in time: the whole list of
// types, or some types, stay unread in the snapshots taken while so armed.
// As the desktop's helper, it notes only the reads of what this process
// wrote last, and keeps them when another program takes the selection.
class FakePasteboard final : public Pasteboard {
public:
    enum class Operation {
        snapshot, clear, writeItems, setString, string, changeCount, takenBy, markPasteKey, giveBackItems,
        primary, primarySnapshot, writePrimaryItems, setPrimaryString, primaryTakenBy, primaryChangeCount,
        giveBackPrimaryItems
    };

    // ---- Test side ----
    // Contents as another application would leave them (counts as a change).
    void setContents(std::vector<PasteboardItem> items) {
        std::lock_guard lock(mutex_);
        items_ = std::move(items);
        ours_ = false;
        ++changeCount_;
    }
    std::vector<PasteboardItem> contents() const {
        std::lock_guard lock(mutex_);
        return items_;
    }
    // The primary selection as another application would leave it.
    void setPrimary(std::optional<PrimarySelection> selection) {
        std::lock_guard lock(mutex_);
        primaryItems_ = selection ? textItems(selection->text) : std::vector<PasteboardItem>{};
        primaryOwner_ = selection ? selection->ownerProcessId : std::nullopt;
        primaryOurs_ = false;
        ++primaryChangeCount_;
    }
    std::vector<PasteboardItem> primaryContents() const {
        std::lock_guard lock(mutex_);
        return primaryItems_;
    }
    // Snapshots of the pasteboard find its owner late from now on: with the
    // whole list (`wholeList`), or with the given types; nothing late again
    // when called with neither.
    void answerLate(bool wholeList, std::vector<std::string> types = {}) {
        std::lock_guard lock(mutex_);
        late_ = Late{wholeList, std::move(types)};
    }
    // Snapshots of the pasteboard find an owner that will not say which
    // types it holds and hands over no text either.
    void refuseToList() {
        std::lock_guard lock(mutex_);
        late_ = Late{true, {}, true};
    }
    // The same for the primary selection.
    void answerPrimaryLate(bool wholeList, std::vector<std::string> types = {}) {
        std::lock_guard lock(mutex_);
        primaryLate_ = Late{wholeList, std::move(types)};
    }
    // Writes fail from now on (true) or work again (false).
    void failWrites(bool fail) {
        std::lock_guard lock(mutex_);
        failWrites_ = fail;
    }
    // Another program copies `text` as this process's next write to the
    // pasteboard begins, before that write takes it.
    void copyAtNextWrite(std::string text) {
        std::lock_guard lock(mutex_);
        copyAtNextWrite_ = std::move(text);
    }
    // The same for the primary selection: the user selects `text` in the
    // program `owner`.
    void selectAtNextPrimaryWrite(std::string text, int32_t owner) {
        std::lock_guard lock(mutex_);
        selectAtNextPrimaryWrite_ = PrimarySelection{std::move(text), owner};
    }
    void copyOnChangeCountRead(int readNumber, std::string text) {
        std::lock_guard lock(mutex_);
        pendingReads_ = readNumber;
        pendingText_ = std::move(text);
    }
    // Makes `text` the plain text, as an application answering a copy does.
    void receiveCopy(const std::string& text) {
        std::lock_guard lock(mutex_);
        copiedByAnother(text);
    }
    // The plain text, as the program `reader` gets it when it pastes (none:
    // a program the desktop cannot name).
    std::optional<std::string> deliver(std::optional<int32_t> reader) {
        std::lock_guard lock(mutex_);
        return hand(items_, ourTakers(), reader);
    }
    // The same from the primary selection.
    std::optional<std::string> deliverPrimary(int32_t reader) {
        std::lock_guard lock(mutex_);
        return hand(primaryItems_, primaryOurs_ ? &primaryTakers_ : nullptr, reader);
    }
    // A clipboard manager that reads whatever is written on the pasteboard
    // as soon as it is written; none: one the desktop cannot name, whose
    // reads count as any program's.
    void addClipboardManager(std::optional<int32_t> reader) {
        std::lock_guard lock(mutex_);
        manager_.emplace(reader);
    }
    // `taking` runs as the reader takes the text (outside the pasteboard's lock).
    void takeOnQuery(int queryNumber, int32_t reader, std::function<void()> taking = {}) {
        std::lock_guard lock(mutex_);
        pendingQueries_ = queryNumber;
        lateReader_ = reader;
        lateTaking_ = std::move(taking);
    }
    // Runs after each changeCount() or takenBy() query, as a paste polls
    // them: another program looking at the pasteboard while the paste waits.
    void onQuery(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        onQuery_ = std::move(hook);
    }
    // Runs after each mark of the paste key: the desktop moving on during
    // its round trip.
    void onMarkPasteKey(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        onMark_ = std::move(hook);
    }
    // The texts handed to pasting programs, in order.
    std::vector<std::string> delivered() const {
        std::lock_guard lock(mutex_);
        return delivered_;
    }
    std::vector<Operation> operations() const {
        std::lock_guard lock(mutex_);
        return operations_;
    }
    // How many times what a write needs was readied ahead (prepare()).
    int preparations() const {
        std::lock_guard lock(mutex_);
        return preparations_;
    }
    int changeCountReads() const {
        std::lock_guard lock(mutex_);
        return changeCountReads_;
    }
    void clearLog() {
        std::lock_guard lock(mutex_);
        operations_.clear();
        changeCountReads_ = 0;
    }

    // ---- Pasteboard ----
    void prepare() override {
        std::lock_guard lock(mutex_);
        ++preparations_;
    }
    PasteboardSnapshot snapshot() override {
        std::lock_guard lock(mutex_);
        operations_.push_back(Operation::snapshot);
        return snapshotOf(items_, late_);
    }
    void clearContents() override {
        std::lock_guard lock(mutex_);
        operations_.push_back(Operation::clear);
        items_.clear();
        takers_.clear();
        ours_ = false;
        ++changeCount_;
    }
    bool writeItems(const std::vector<PasteboardItem>& items) override {
        std::lock_guard lock(mutex_);
        operations_.push_back(Operation::writeItems);
        otherProgramsWrite();
        if (failWrites_) return false;
        takeItems(items);
        return true;
    }
    bool setString(const std::string& text) override {
        std::lock_guard lock(mutex_);
        operations_.push_back(Operation::setString);
        otherProgramsWrite();
        if (failWrites_) return false;
        takeItems(textItems(text));
        return true;
    }
    std::optional<std::string> string() override {
        std::lock_guard lock(mutex_);
        operations_.push_back(Operation::string);
        return textOf(items_);
    }
    int64_t changeCount() override {
        std::function<void()> looking;
        int64_t count = 0;
        {
            std::lock_guard lock(mutex_);
            operations_.push_back(Operation::changeCount);
            ++changeCountReads_;
            if (pendingReads_ > 0 && --pendingReads_ == 0) copiedByAnother(pendingText_);
            count = changeCount_;
            looking = onQuery_;
        }
        if (looking) looking();
        return count;
    }
    bool takenBy(int32_t pid) override {
        std::function<void()> taking, looking;
        bool taken = false;
        {
            std::lock_guard lock(mutex_);
            operations_.push_back(Operation::takenBy);
            if (pendingQueries_ > 0 && --pendingQueries_ == 0) {
                hand(items_, ourTakers(), lateReader_);
                taking = std::move(lateTaking_);
            }
            taken = contains(takers_, pid);
            looking = onQuery_;
        }
        if (taking) taking();
        if (looking) looking();
        return taken;
    }
    GiveBack giveBackItems(const std::vector<PasteboardItem>& items, int64_t since) override {
        std::lock_guard lock(mutex_);
        operations_.push_back(Operation::giveBackItems);
        otherProgramsWrite();
        if (changeCount_ != since) return GiveBack::takenMeanwhile;
        if (failWrites_) return GiveBack::failed;
        takeItems(items);
        return GiveBack::done;
    }
    void markPasteKey() override {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            operations_.push_back(Operation::markPasteKey);
            takers_.clear();
            primaryTakers_.clear();
            hook = onMark_;
        }
        if (hook) hook();
    }
    std::optional<PrimarySelection> primarySelection() override {
        std::lock_guard lock(mutex_);
        operations_.push_back(Operation::primary);
        auto text = textOf(primaryItems_);
        if (!text) return std::nullopt;
        return PrimarySelection{*text, primaryOwner_};
    }
    PasteboardSnapshot primarySnapshot() override {
        std::lock_guard lock(mutex_);
        operations_.push_back(Operation::primarySnapshot);
        return snapshotOf(primaryItems_, primaryLate_);
    }
    bool writePrimaryItems(const std::vector<PasteboardItem>& items) override {
        std::lock_guard lock(mutex_);
        operations_.push_back(Operation::writePrimaryItems);
        otherProgramsSelect();
        if (failWrites_) return false;
        takePrimary(items);
        return true;
    }
    bool setPrimaryString(const std::string& text) override {
        std::lock_guard lock(mutex_);
        operations_.push_back(Operation::setPrimaryString);
        otherProgramsSelect();
        if (failWrites_) return false;
        takePrimary(textItems(text));
        return true;
    }
    bool primaryTakenBy(int32_t pid) override {
        std::lock_guard lock(mutex_);
        operations_.push_back(Operation::primaryTakenBy);
        return contains(primaryTakers_, pid);
    }
    int64_t primaryChangeCount() override {
        std::lock_guard lock(mutex_);
        operations_.push_back(Operation::primaryChangeCount);
        return primaryChangeCount_;
    }
    GiveBack giveBackPrimaryItems(const std::vector<PasteboardItem>& items, int64_t since) override {
        std::lock_guard lock(mutex_);
        operations_.push_back(Operation::giveBackPrimaryItems);
        otherProgramsSelect();
        if (primaryChangeCount_ != since) return GiveBack::takenMeanwhile;
        if (failWrites_) return GiveBack::failed;
        takePrimary(items);
        return GiveBack::done;
    }

private:
    // What an owner late as `late` hands over of `items`.
    struct Late {
        bool wholeList = false;
        std::vector<std::string> types;
        bool unlisted = false;  // the whole list refused rather than late
    };
    static PasteboardSnapshot snapshotOf(const std::vector<PasteboardItem>& items, const Late& late) {
        if (late.wholeList && !items.empty()) return PasteboardSnapshot{{}, true, {}, late.unlisted};
        PasteboardSnapshot snapshot;
        for (const auto& item : items) {
            PasteboardItem read;
            for (const auto& representation : item.representations) {
                const bool unread = std::find(late.types.begin(), late.types.end(), representation.first) !=
                                    late.types.end();
                if (!unread)
                    read.representations.push_back(representation);
                else if (std::find(snapshot.unreadTypes.begin(), snapshot.unreadTypes.end(),
                                   representation.first) == snapshot.unreadTypes.end())
                    snapshot.unreadTypes.push_back(representation.first);
            }
            snapshot.items.push_back(std::move(read));
        }
        return snapshot;
    }
    static std::vector<PasteboardItem> textItems(const std::string& text) {
        return {PasteboardItem{{{std::string(plainTextType), text}}}};
    }
    static std::optional<std::string> textOf(const std::vector<PasteboardItem>& items) {
        for (const auto& item : items)
            for (const auto& [type, bytes] : item.representations)
                if (type == plainTextType) return bytes;
        return std::nullopt;
    }
    static bool contains(const std::vector<std::optional<int32_t>>& readers, int32_t pid) {
        for (const auto& reader : readers)
            if (!reader || *reader == pid) return true;
        return false;
    }
    // The plain text of `items`, handed to `reader`, who is noted among
    // `takers` (none: the items are another program's, which reports nothing).
    std::optional<std::string> hand(const std::vector<PasteboardItem>& items,
                                    std::vector<std::optional<int32_t>>* takers, std::optional<int32_t> reader) {
        if (takers != nullptr) takers->push_back(reader);
        auto text = textOf(items);
        delivered_.push_back(text.value_or(""));
        return text;
    }
    // Where reads of the pasteboard are noted: nowhere while it holds another program's contents.
    std::vector<std::optional<int32_t>>* ourTakers() { return ours_ ? &takers_ : nullptr; }
    // Another program copies `text`: the reads of this process's text so far stay noted.
    void copiedByAnother(const std::string& text) {
        items_ = textItems(text);
        ours_ = false;
        ++changeCount_;
        managerReads();
    }
    // This process writes the pasteboard.
    void takeItems(std::vector<PasteboardItem> items) {
        items_ = std::move(items);
        takers_.clear();
        ours_ = true;
        ++changeCount_;
        managerReads();
    }
    // What another program armed to take a selection does at this write.
    void otherProgramsWrite() {
        if (copyAtNextWrite_) copiedByAnother(*std::exchange(copyAtNextWrite_, std::nullopt));
    }
    void otherProgramsSelect() {
        if (!selectAtNextPrimaryWrite_) return;
        const auto selection = *std::exchange(selectAtNextPrimaryWrite_, std::nullopt);
        primaryItems_ = textItems(selection.text);
        primaryOwner_ = selection.ownerProcessId;
        primaryOurs_ = false;
        ++primaryChangeCount_;
    }
    void managerReads() {
        if (manager_) hand(items_, ourTakers(), *manager_);
    }
    // This process holds the primary selection now.
    void takePrimary(std::vector<PasteboardItem> items) {
        primaryItems_ = std::move(items);
        primaryOwner_ = std::nullopt;
        primaryTakers_.clear();
        primaryOurs_ = true;
        ++primaryChangeCount_;
    }

    mutable std::mutex mutex_;
    std::vector<PasteboardItem> items_;
    int64_t changeCount_ = 0;
    std::vector<std::optional<int32_t>> takers_;  // none: a reader the desktop cannot name
    bool ours_ = false;                           // the contents are what this process wrote last
    bool primaryOurs_ = false;
    std::optional<std::optional<int32_t>> manager_;
    std::vector<PasteboardItem> primaryItems_;
    std::optional<int32_t> primaryOwner_;
    int64_t primaryChangeCount_ = 0;
    std::optional<std::string> copyAtNextWrite_;
    std::optional<PrimarySelection> selectAtNextPrimaryWrite_;
    std::vector<std::optional<int32_t>> primaryTakers_;
    bool failWrites_ = false;
    Late late_;
    Late primaryLate_;
    int pendingQueries_ = 0;
    int32_t lateReader_ = 0;
    std::function<void()> lateTaking_;
    std::vector<std::string> delivered_;
    std::function<void()> onMark_;
    std::function<void()> onQuery_;
    int pendingReads_ = 0;
    std::string pendingText_;
    int changeCountReads_ = 0;
    std::vector<Operation> operations_;
    int preparations_ = 0;
};

}  // namespace platform::desktop
