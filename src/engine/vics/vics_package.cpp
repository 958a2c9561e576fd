/*
 * Builds a VICS package: copies of accepted files in class folders, and a JSON document with one
 * Media entry per recorded file. start() writes an empty shell to a scratch file, reads it back
 * and reopens the file as the document's beginning; recordFile(), or its separate steps, then adds
 * copies and entries. Entries go straight to the scratch file, so memory does not grow with their
 * number. writePackageFile() streams them into the final document and must run before finish(),
 * which closes and deletes the scratch file. A failed entry is remembered in entriesFailure_ and
 * blocks the document from then on.
 */
#include "engine/vics/vics_package.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/base/case_layout.h"
#include "engine/base/path_form.h"
#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"
#include "engine/platform/file_access.h"
#include "engine/platform/host_info.h"
#include "engine/platform/output_file.h"
#include "engine/platform/random_uuid.h"
#include "engine/vics/package_types.h"
#include "engine/vics/vics_json_text.h"

namespace tavrin {

namespace fs = std::filesystem;

const char* const kVicsODataContext =
    "http://github.com/VICSDATAMODEL/ProjectVic/DataModels/2.0.xml/US/$metadata#Cases";

namespace {

// Shared by the copying of source files, the reading back of the scratch file and the output
// buffer, so memory use stays the same however large those files are.
constexpr std::size_t kReadBlockSize = 1024 * 1024;
constexpr fs::perms kKeptPermissionBits = fs::perms::all;  // rwx for owner, group and others

// A hidden name that no other copy in the folder uses: the prefix and 16 random hex digits.
std::string temporaryCopyName() {
    unsigned char bytes[8];
    if (!platform::randomBytes(bytes, sizeof bytes)) {
        throw TavrinError("The random source gave no bytes for a temporary copy name");
    }
    std::string name(kTemporaryCopyPrefix);
    for (const unsigned char b : bytes) {
        // The width of 2 keeps the leading zero, 0x0a giving "0a", so 8 bytes make exactly 16
        // digits.
        name += fmt::format("{:02x}", b);
    }
    return name;
}

void writeWholeFile(const std::string& file, std::string_view text) {
    platform::OutputFile out;
    if (!out.open(file, platform::OutputFile::Mode::Replace)) {
        throw OutputError(fmt::format("Cannot open {} for writing: {}", file, out.failure()));
    }
    if (!out.write(text.data(), text.size()) || !out.close()) {
        throw OutputError(fmt::format("Cannot write {}: {}", file, out.failure()));
    }
}

// Gives paths in the document one form on all platforms: "/a/b.jpg" becomes "\a\b.jpg". A path
// that already has backslashes keeps them.
std::string backslashed(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

// The members appear in the text in the order they are assigned here, because ordered_json keeps
// insertion order. Media has to exist, though empty, since loadShell() refuses a case object
// without it.
nlohmann::ordered_json emptyShell(const std::string& caseGuid) {
    nlohmann::ordered_json caseObject = nlohmann::ordered_json::object();
    caseObject["CaseID"] = caseGuid;
    caseObject["Media"] = nlohmann::ordered_json::array();
    caseObject["SourceApplicationName"] = "TAVRIN";
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    document["@odata.context"] = kVicsODataContext;
    // Naming array() makes the type explicit, so the braces are not left to the library's guess
    // between a list and an object.
    document["value"] = nlohmann::ordered_json::array({caseObject});
    return document;
}

}  // namespace

// Looks exactly one level down, in the folders directly under filesFolder, and touches only names
// with the temporary prefix that are not folders themselves. A copy that cannot be removed is
// logged and the sweep goes on. Running it while another package is being filled in the same
// folder would take away copies still being written.
void removeTemporaryCopies(const std::string& filesFolder, PlatformKind platform, RunLog& log) {
    std::vector<platform::DirEntry> classes;
    if (!platform::listFolder(filesFolder, classes)) {
        return;  // no package yet
    }
    for (const platform::DirEntry& folder : classes) {
        std::vector<platform::DirEntry> entries;
        const std::string classFolder = joinPath(filesFolder, folder.name, platform);
        if (folder.kind != platform::EntryKind::Folder ||
            !platform::listFolder(classFolder, entries)) {
            continue;
        }
        for (const platform::DirEntry& entry : entries) {
            if (!entry.name.starts_with(kTemporaryCopyPrefix) ||
                entry.kind == platform::EntryKind::Folder) {
                continue;
            }
            const std::string copy = joinPath(classFolder, entry.name, platform);
            log.warning((platform::removeFile(copy) ? "Removed a copy a killed run left: "
                                                    : "Cannot remove a copy a killed run left: ") +
                        copy);
        }
    }
}

// ---- PackageCopy ----

PackageCopy::PackageCopy(const std::string& classFolder, PlatformKind platform) {
    // Trouble is kept in failure_ instead of thrown, so a caller reading a file for other purposes
    // can carry on. write() then does nothing, and finish() reports the stored reason.
    try {
        tempPath_ = joinPath(classFolder, temporaryCopyName(), platform);
    } catch (const std::exception& e) {
        failure_ = e.what();
        return;
    }
    // Created afresh, never an existing file.
    if (!file_.open(tempPath_, platform::OutputFile::Mode::CreateNew)) {
        failure_ = fmt::format("Cannot create the copy {}: {}", tempPath_, file_.failure());
    }
}

PackageCopy::~PackageCopy() {
    discard();
}

// The first failure is final: later blocks are dropped, as a copy with a gap must not be
// completed. Callers need not check after each block, because finish() throws the stored reason.
void PackageCopy::write(const void* data, std::size_t size) noexcept {
    if (!file_.isOpen() || failed() || size == 0) {
        return;
    }
    if (!file_.write(data, size)) {
        // Building the message may itself throw, and an exception leaving a noexcept function
        // would end the program, so a fixed text is the fallback.
        try {
            failure_ = fmt::format("Cannot write the copy {}: {}", tempPath_, file_.failure());
        } catch (...) {
            failure_ = "Cannot write the copy";
        }
    }
}

// An open file means the temporary copy is still unfinished. Once completeAs() has closed it this
// does nothing, so the destructor has no effect after a successful finish().
void PackageCopy::discard() noexcept {
    if (file_.isOpen()) {
        file_.close();
        platform::removeFile(tempPath_);
    }
}

// Returns an empty string on success and the reason otherwise. The rename comes last, so the
// destination name appears only when content and permissions are complete.
std::string PackageCopy::completeAs(const std::string& destination, std::uint32_t permissionBits) {
    // The run's end makes every copy durable; started now, its writing is done by then.
    static_cast<void>(file_.startWriteback());
    if (!file_.close()) {
        return fmt::format("Cannot write the copy {}: {}", tempPath_, file_.failure());
    }
    // The mask drops everything beyond the nine rwx bits: octal 04755 is set as 0755, without the
    // set-user-ID bit.
    std::error_code error;
    fs::permissions(platform::pathFromText(tempPath_),
                    static_cast<fs::perms>(permissionBits) & kKeptPermissionBits, error);
    if (error) {
        return fmt::format("Cannot set the permissions of the copy {}: {}", tempPath_,
                           error.message());
    }
    if (const platform::Outcome moved = platform::renameReplacing(tempPath_, destination); !moved) {
        return fmt::format("Cannot move the copy {} to {}: {}", tempPath_, destination,
                           moved.failure());
    }
    return {};
}

void PackageCopy::finish(const std::string& destination, std::uint32_t permissionBits) {
    // Closed without a failure can only mean that an earlier finish() succeeded; a copy that never
    // opened has a failure stored.
    if (!file_.isOpen() && !failed()) {
        throw TavrinError("This package copy was already completed: " + destination);
    }
    if (!failed()) {
        failure_ = completeAs(destination, permissionBits);
        if (failed()) {
            // completeAs() may have closed the file before it failed, and discard() leaves closed
            // files alone, so the temporary copy is removed here.
            platform::removeFile(tempPath_);
        }
    }
    // Covers the other case, a write that failed earlier: completeAs() was skipped and the file is
    // still open.
    discard();
    if (failed()) {
        throw OutputError(fmt::format(
            "The copy into the VICS package failed: {}. Check that the class folder exists and "
            "the disk has room.",
            failure_));
    }
}

// ---- VicsPackage ----

VicsPackage::VicsPackage(VicsPackageParameters parameters, Output& output, RunLog& log,
                         VicsPackageHooks hooks)
    : params_(std::move(parameters)), output_(output), log_(log), hooks_(std::move(hooks)) {
    // Unset hooks for the identifier and the clock get working defaults, so the later code calls
    // them without a test. afterShellWritten stays optional and is tested where it is used.
    if (!hooks_.makeUuid) {
        hooks_.makeUuid = randomUuid4;
    }
    if (!hooks_.now) {
        hooks_.now = [] { return std::chrono::system_clock::now(); };
    }
}

// Document and Pdf share one folder. The empty result after the switch is for a value outside the
// enumerators.
std::string VicsPackage::classFolder(FileClass fileClass) const {
    switch (fileClass) {
        case FileClass::Image:
            return imagesFolder_;
        case FileClass::Video:
            return videoFolder_;
        case FileClass::Document:
        case FileClass::Pdf:
            return documentsFolder_;
        case FileClass::Archive:
            return archivesFolder_;
    }
    return {};
}

// These paths are needed by the steps that follow in start(), so it runs first. The partial target
// is what writeDocument() fills before renaming it to the package file.
void VicsPackage::formPaths() {
    const PlatformKind kind = params_.platform;
    const CaseLayout layout(params_.outputPath, params_.caseId, params_.sourceId, kind,
                            params_.packageNames);
    packageFile_ = layout.package();
    partialTarget_ = layout.packagePartial();
    filesFolder_ = layout.packageFiles();
    scratchFile_ = joinPath(params_.tempFolder, "temp.json", kind);
    imagesFolder_ = joinPath(filesFolder_, "IMAGES", kind);
    videoFolder_ = joinPath(filesFolder_, "VIDEO", kind);
    documentsFolder_ = joinPath(filesFolder_, "DOCUMENTS", kind);
    archivesFolder_ = joinPath(filesFolder_, "ARCHIVES", kind);
}

void VicsPackage::createClassFolders() {
    // The copies go only into real folders of the item: a link planted at the folder of copies
    // or at a class folder would send them elsewhere.
    for (const std::string* folder :
         {&filesFolder_, &imagesFolder_, &videoFolder_, &documentsFolder_, &archivesFolder_}) {
        if (platform::isSymbolicLink(*folder)) {
            throw OutputError(fmt::format(
                "The package's folder {} is a symbolic link, and copies are not written through "
                "links. Remove the link, then run again",
                *folder));
        }
    }
    std::error_code error;
    if (fs::exists(platform::pathFromText(filesFolder_), error)) {
        output_.print("JSON files path set to: " + filesFolder_);
        return;
    }
    // Unlike the link check above, a failure here is logged and not thrown, so start() goes on. A
    // copy into a folder that is missing then fails on its own, with the reason given by
    // PackageCopy::finish().
    try {
        for (const std::string* folder :
             {&imagesFolder_, &videoFolder_, &documentsFolder_, &archivesFolder_}) {
            fs::create_directories(platform::pathFromText(*folder));
        }
        log_.info("Successfully Built JSON Files Output Folder");
        output_.print("JSON Files Output path set to: " + filesFolder_);
    } catch (const std::exception&) {
        log_.exception(
            "Error Creating JSON Files Output Folder Structure -- Ensure you have proper write "
            "permissions");
    }
}

bool VicsPackage::writeShell() {
    log_.info("Trying to build empty JSON Shell");
    try {
        writeWholeFile(scratchFile_, vicsJsonText(emptyShell(caseGuid_), params_.platform));
    } catch (const std::exception&) {
        log_.exception("Error writing Empty VICS JSON data to File");
        output_.print("Error writing JSON data to File");
        return false;
    }
    output_.print("Empty VICS JSON Created");
    log_.info("Empty VICS JSON Created");
    return true;
}

// Takes the document from the file and not from memory, so whatever the afterShellWritten hook
// changed there carries over, apart from the content of Media. Errors of reading, parsing and
// lookup all end in the one handler, which returns false.
bool VicsPackage::loadShell() {
    log_.info("Trying to open empty JSON Object for writing");
    try {
        std::string text;
        if (const platform::Outcome read = platform::readWholeFile(scratchFile_, text); !read) {
            throw TavrinError(fmt::format("Cannot read {}: {}", scratchFile_, read.failure()));
        }
        shell_ = nlohmann::ordered_json::parse(text);
        const nlohmann::ordered_json& caseObject = shell_.at("value").at(0);
        if (!caseObject.is_object() || !caseObject.contains("Media")) {
            throw TavrinError(fmt::format("{} holds no case object with Media", scratchFile_));
        }
    } catch (const std::exception&) {
        // Back to a null value, so that a half-checked document is not kept; documentText() then
        // gives "null".
        shell_ = nlohmann::ordered_json();
        log_.exception("Error Loading JSON Object as JSONdata");
        output_.print("Error loading JSON Object");
        return false;
    }
    log_.info("VICS JSON JSONdata Object Loaded and waiting for entries");
    log_.info("Appending Media Subkey");
    // Whatever the file had under Media is replaced by an empty array. The entries do not pass
    // through shell_; they go to the scratch file.
    media() = nlohmann::ordered_json::array();
    return true;
}

bool VicsPackage::openEntries() {
    try {
        // The cut is found by address, so the reference from media() must point into this very
        // shell_. Media is a member of an element of "value", which puts it at depth 3.
        frame_ = vicsJsonFrame(shell_, media(), params_.platform);
        // The scratch file now becomes the document's beginning: everything up to the Media
        // array's opening bracket. Entries are appended after it as they are made.
        auto scratch = std::make_unique<platform::OutputFile>();
        if (!scratch->open(scratchFile_, platform::OutputFile::Mode::Replace)) {
            throw TavrinError(fmt::format("Cannot open {} for the entries: {}", scratchFile_,
                                          scratch->failure()));
        }
        const std::string start = frame_.head + "[";
        if (!scratch->write(start.data(), start.size())) {
            throw TavrinError(fmt::format("Cannot write {}: {}", scratchFile_, scratch->failure()));
        }
        // Handed over only after the beginning is on file, so a set entries_ means the scratch
        // file starts with the head and "[". entriesEnd_ is the offset at which the next entry
        // goes.
        entries_ = std::move(scratch);
        entriesEnd_ = start.size();
    } catch (const std::exception&) {
        entries_.reset();
        log_.exception("Error preparing the VICS scratch file " + scratchFile_ +
                       " for the package entries");
        output_.print("Error preparing the VICS scratch file " + scratchFile_ +
                      ": no package will be written. Check that the Temp folder can be written "
                      "to and has room.");
        return false;
    }
    return true;
}

// Adds one entry at entriesEnd_. A failure is stored, not thrown, and addEntry() turns it into an
// exception.
void VicsPackage::appendEntry(const nlohmann::ordered_json& entry) {
    if (!entriesFailure_.empty()) {
        return;  // the scratch file already misses an entry; the package cannot be completed
    }
    std::string text;
    // The comma is written in front of the next entry, not behind the last, so the file needs no
    // correction when the entries end. With Media at depth 3 an entry begins after 16 blanks.
    if (entriesWritten_ > 0) {
        text += ',';
    }
    text += packageLineEnding(params_.platform);
    text += vicsJsonIndent(frame_.depth + 1);
    text += vicsJsonText(entry, params_.platform, frame_.depth + 1);
    // One unbuffered write per entry, so the scratch file on disk always ends with a whole entry.
    if (!entries_->writeAt(entriesEnd_, text.data(), text.size())) {
        entriesFailure_ = fmt::format("Cannot add entry {} to the VICS scratch file {}: {}",
                                      lastMediaId_, scratchFile_, entries_->failure());
        return;
    }
    // Moved on only after a full write. Bytes of a failed one lie beyond entriesEnd_ and are not
    // counted as part of the document.
    entriesEnd_ += text.size();
    ++entriesWritten_;
}

// Prepares the package, and may leave it unstarted without throwing: if the shell cannot be
// written, loaded or reopened, started_ is not set and files are not accepted. A symbolic link
// among the folders, by contrast, throws out of here.
void VicsPackage::start() {
    log_.info("Begin buildjson");
    startTime_ = hooks_.now();
    log_.info("JSON Start Time is: " + epochSecondsText(startTime_));
    // addEntry() raises the number before using it, so the first entry gets MediaID 0.
    lastMediaId_ = -1;
    caseGuid_ = hooks_.makeUuid();
    log_.info("CaseID GUID Generated: " + caseGuid_);

    formPaths();
    output_.print("JSON target set to: " + packageFile_);
    log_.info("JSON Will be saved to: " + packageFile_);
    createClassFolders();

    output_.setStatus(
        "Building JSON Object Please wait...This might take a while for lots of files");
    if (!writeShell()) {
        return;
    }
    // Called between writing and reading the shell, the one moment when a change to the scratch
    // file still reaches the document.
    if (hooks_.afterShellWritten) {
        hooks_.afterShellWritten(scratchFile_);
    }
    // The order matters: openEntries() cuts the document that loadShell() has just read, and is
    // skipped when that fails.
    started_ = loadShell() && openEntries();
    if (started_ && !params_.typesRecord.empty()) {
        recordTypes();
    }
}

// Without the record a check of the package cannot tell a missing entry; the package goes on and
// the check reports the record missing.
void VicsPackage::recordTypes() {
    try {
        writePackageTypes(params_.typesRecord, params_.acceptedExtensions);
    } catch (const TavrinError& e) {
        output_.print(
            fmt::format("{}. The package's file types are not recorded; verify will "
                        "report the package as incomplete.",
                        e.what()));
        log_.error(e.what());
    }
}

// Uses at(), which throws on a missing member instead of adding one. The reference is good only
// until shell_ is assigned anew.
nlohmann::ordered_json& VicsPackage::media() {
    return shell_.at("value").at(0).at("Media");
}

// False as long as the package has not started, which makes planFor(), beginCopy() and
// recordFile() pass over files without an error.
bool VicsPackage::accepts(std::string_view name) const {
    return started_ && acceptedBy(name, params_.acceptedExtensions);
}

// A name can be accepted and still have no class. The plan carries that state on, and classOf()
// throws for it later with the file's path in the message.
PackagePlan VicsPackage::planFor(std::string_view name) const {
    PackagePlan plan;
    plan.accepted = accepts(name);
    if (plan.accepted) {
        plan.fileClass = classify(name);
    }
    return plan;
}

// A null result means there is nothing to feed. Passed on to finishCopy() for an accepted file, it
// makes the package read the file from its path instead.
std::unique_ptr<PackageCopy> VicsPackage::beginCopy(const PackagePlan& plan) const {
    if (!plan.accepted || !plan.fileClass) {
        return nullptr;
    }
    return std::unique_ptr<PackageCopy>(
        new PackageCopy(classFolder(*plan.fileClass), params_.platform));
}

// Relies on addEntry() having raised lastMediaId_ already. The order of the assignments is the
// order of the members in the text.
nlohmann::ordered_json VicsPackage::mediaEntry(const FileRecord& record,
                                               FileClass fileClass) const {
    nlohmann::ordered_json mediaFile = nlohmann::ordered_json::object();
    mediaFile["MD5"] = record.md5;
    mediaFile["FileName"] = record.name;
    mediaFile["FilePath"] = backslashed(record.path);
    mediaFile["Created"] = record.created;
    mediaFile["Written"] = record.modified;
    mediaFile["Accessed"] = record.accessed;
    mediaFile["Unallocated"] = false;
    mediaFile["SourceID"] = params_.sourceId;
    // Sector 0 stands for no known location here, so the member is left out instead of written as
    // 0.
    if (record.sector != 0) {
        mediaFile["PhysicalLocation"] = record.sector;
    }

    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["MediaID"] = lastMediaId_;
    entry["MD5"] = record.md5;
    if (!record.sha1.empty()) {  // when the run computes it
        entry["SHA1"] = record.sha1;
    }
    entry["MediaSize"] = record.size;
    const CaseLayout layout(params_.outputPath, params_.caseId, params_.sourceId, params_.platform,
                            params_.packageNames);
    // Built with backslashes on all platforms. Its last part is the MD5, the same name
    // copyDestination() gives the copy, and the two have to stay in step.
    entry["RelativeFilePath"] = fmt::format("\\{}\\{}\\{}", layout.packageFilesName(),
                                            packageFolderOf(fileClass), record.md5);
    entry["MimeType"] = mimeTypeOf(fileClass);
    entry["IsPrecategorized"] = false;
    entry["MediaFiles"] = nlohmann::ordered_json::array({mediaFile});
    return entry;
}

// The way for files whose content was not fed to a PackageCopy while being read. If opening or
// reading the source throws, the destructor of `copy` removes the temporary file and the
// destination stays untouched.
void VicsPackage::copyFromPath(std::string_view path, const std::string& destination,
                               FileClass fileClass, std::uint32_t permissionBits) const {
    PackageCopy copy(classFolder(fileClass), params_.platform);
    const std::string source(path);
    platform::EvidenceFile in;
    if (in.open(source) != platform::OpenResult::Opened) {
        throw TavrinError(
            fmt::format("Cannot open {} to copy it into the VICS package: {}", source,
                        in.failure().empty() ? "it is not a regular file" : in.failure()));
    }
    std::vector<char> block(kReadBlockSize);
    long long n;
    // A positive count is data, 0 the end and a negative one an error. Failed writes do not stop
    // the loop; the copy remembers them and finish() throws.
    while ((n = in.read(block.data(), block.size())) > 0) {
        copy.write(block.data(), static_cast<std::size_t>(n));
    }
    const bool readFailed = n < 0;
    in.close();
    // Tested before finish(), as otherwise a source cut short by a read error would be put in
    // place as a complete copy.
    if (readFailed) {
        throw TavrinError(fmt::format("Cannot read {} to copy it into the VICS package", source));
    }
    copy.finish(destination, permissionBits);
}

FileClass VicsPackage::classOf(const PackagePlan& plan, const FileRecord& record) const {
    if (!plan.fileClass) {
        throw TavrinError(fmt::format(
            "{} is accepted by the extension list but belongs to no file class; check the JSON "
            "file types",
            record.path));
    }
    return *plan.fileClass;
}

// The MD5 alone is the file name, so files with equal content in one class share a destination.
// Empty for files that are not accepted; throws through classOf() when an accepted one has no
// class.
std::optional<std::string> VicsPackage::copyDestination(const PackagePlan& plan,
                                                        const FileRecord& record) const {
    if (!plan.accepted) {
        return std::nullopt;
    }
    return joinPath(classFolder(classOf(plan, record)), record.md5, params_.platform);
}

void VicsPackage::finishCopy(const PackagePlan& plan, const std::string& destination,
                             const FileRecord& record, PackageCopy* copy) {
    if (copy) {
        copy->finish(destination, record.mode);
    } else {
        copyFromPath(record.path, destination, classOf(plan, record), record.mode);
    }
}

// Meant to follow the copy. The number is used up even if the entry cannot be written. After such
// a failure each further accepted file throws again, since appendEntry() returns at once and the
// stored reason is still there.
void VicsPackage::addEntry(const PackagePlan& plan, const FileRecord& record) {
    if (!plan.accepted) {
        return;
    }
    const FileClass fileClass = classOf(plan, record);
    ++lastMediaId_;
    appendEntry(mediaEntry(record, fileClass));
    if (!entriesFailure_.empty()) {
        throw OutputError(fmt::format(
            "{}. The VICS package cannot be completed in this run; check that the drive of the "
            "Temp folder has room.",
            entriesFailure_));
    }
}

// Gives up the document from outside: appendEntry() then writes nothing, and writeDocument()
// throws the reason. The first reason stays, as later ones are often its consequences.
void VicsPackage::abandonDocument(const std::string& reason) {
    if (entriesFailure_.empty()) {
        entriesFailure_ = reason;
    }
}

// The copy is finished before the entry is added, so a failed copy throws first and leaves no
// entry pointing to a missing file.
void VicsPackage::recordFile(const FileRecord& record, PackageCopy* copy) {
    const PackagePlan plan = planFor(record.name);
    if (const std::optional<std::string> destination = copyDestination(plan, record)) {
        finishCopy(plan, *destination, record, copy);
    }
    addEntry(plan, record);
}

// Hands the finished document to `sink` in pieces without changing the scratch file, so it can run
// repeatedly and between entries. Needs entries_ to be open.
void VicsPackage::streamDocument(const std::function<void(std::string_view)>& sink) const {
    if (!entriesFailure_.empty()) {
        throw TavrinError(entriesFailure_);
    }
    std::vector<char> block(kReadBlockSize);
    for (std::uint64_t offset = 0; offset < entriesEnd_;) {
        const long long n = entries_->readAt(offset, block.data(), block.size());
        if (n <= 0) {
            throw TavrinError(fmt::format("Cannot read back the VICS scratch file {}: {}",
                                          scratchFile_,
                                          n < 0 ? entries_->failure() : "it ends early"));
        }
        // Cuts the last block at entriesEnd_, so leftovers of a failed write do not get through.
        // With an end of 2,500,000 and full reads the pieces are 1,048,576, 1,048,576 and 402,848
        // bytes.
        const auto got = static_cast<std::size_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(n), entriesEnd_ - offset));
        sink(std::string_view(block.data(), got));
        offset += got;
    }
    std::string closing;
    // Without entries the bracket follows "[" directly and gives "[]", the layout's form of an
    // empty array. Otherwise it gets its own line, indented as deep as Media.
    if (entriesWritten_ > 0) {
        closing += packageLineEnding(params_.platform);
        closing += vicsJsonIndent(frame_.depth);
    }
    closing += ']';
    closing += frame_.tail;
    sink(closing);
}

// The document goes to a partial file that is made durable and then put in the place of the
// package in one step, so a failure at any point leaves the earlier package as it was.
void VicsPackage::writeDocument(const std::string& file) const {
    if (!entriesFailure_.empty()) {
        throw TavrinError(entriesFailure_);
    }
    platform::BufferedOutput out(kReadBlockSize);
    if (!out.open(partialTarget_, platform::OutputFile::Mode::Replace)) {
        throw OutputError(
            fmt::format("Cannot open {} for writing: {}", partialTarget_, out.failure()));
    }
    bool written = true;
    try {
        streamDocument([&](std::string_view piece) {
            // The sink cannot stop the stream, so after a failed write the remaining pieces are
            // read but not written, and `written` stays false.
            written = written && out.write(piece.data(), piece.size());
        });
    } catch (...) {
        out.close();
        platform::removeFile(partialTarget_);
        throw;
    }
    // Synced before the rename; otherwise a power loss could leave the package name on a file
    // whose content never reached the disk.
    written = written && out.sync();
    // Kept before close(), which may change the reported reason. The message below uses this text
    // when writing or syncing failed, and the one after close() when only closing did.
    const std::string failure = out.failure();
    if (!out.close() || !written) {
        platform::removeFile(partialTarget_);
        throw OutputError(
            fmt::format("Cannot write {}: {}", partialTarget_, written ? out.failure() : failure));
    }
    if (const platform::Outcome moved = platform::renameReplacing(partialTarget_, file); !moved) {
        platform::removeFile(partialTarget_);
        throw OutputError(
            fmt::format("Cannot move {} to {}: {}", partialTarget_, file, moved.failure()));
    }
}

// The source depends on the state: the bare shell if the package did not start, the scratch file
// while entries_ is open, and after finish() the package file, provided this run wrote it.
std::string VicsPackage::documentText() const {
    if (!started_) {
        return vicsJsonText(shell_, params_.platform);
    }
    if (entries_) {
        std::string text;
        streamDocument([&](std::string_view piece) { text += piece; });
        return text;
    }
    if (packageWritten_) {
        std::string text;
        if (const platform::Outcome read = platform::readWholeFile(packageFile_, text); !read) {
            throw TavrinError(
                fmt::format("Cannot read the VICS package {}: {}", packageFile_, read.failure()));
        }
        return text;
    }
    throw TavrinError(fmt::format(
        "The entries of the VICS package {} were in the scratch file {}, which is gone, and the "
        "package file was not written",
        packageFile_, scratchFile_));
}

const nlohmann::ordered_json& VicsPackage::document() const {
    if (!started_) {
        return shell_;
    }
    // Parsed anew on each call, so a reference from an earlier call shows the newer content
    // afterwards. The whole document is held in memory here, unlike in writeDocument().
    documentCache_ = nlohmann::ordered_json::parse(documentText());
    return documentCache_;
}

void VicsPackage::writePackageFile() {
    if (!started_) {
        return;
    }
    log_.info("Trying to open: " + packageFile_ + " to write completed JSON blob to file");
    output_.setStatus("Writing JSON to File Please wait...This might take a second...");
    try {
        // Cleared before the attempt, so that after a failure documentText() does not take an
        // earlier run's package for this one.
        packageWritten_ = false;
        writeDocument(packageFile_);
        packageWritten_ = true;
    } catch (const std::exception& e) {
        const std::string message = "Error writing JSON blob to file for: " + params_.sourceId;
        log_.exception(message);
        output_.print(message);
        // The scratch file stays: it holds every entry of this run.
        throw OutputError(fmt::format(
            "the VICS package {} could not be written ({}); an earlier package is left as it "
            "was, and this run's entries are kept in {}",
            packageFile_, e.what(), scratchFile_));
    }
    output_.print(params_.sourceId + " JSON Successfully Updated");
    log_.info("JSON Successfully Updated");
    output_.setStatus("Almost done...Cleaning up JSON Formating");
}

void VicsPackage::closeEntries() noexcept {
    entries_.reset();
}

void VicsPackage::removeScratchFile() {
    try {
        // remove() returns false for a missing file without throwing; the throw sends that case to
        // the same handler as a real error. Neither leaves this method.
        if (!fs::remove(platform::pathFromText(scratchFile_))) {
            throw TavrinError(fmt::format("The scratch file {} was already gone", scratchFile_));
        }
    } catch (const std::exception&) {
        log_.exception("Error Removing Temp File");
        output_.print("Error removing temp file");
    }
}

void VicsPackage::reportTotals() {
    const std::string buildTime = durationText(hooks_.now() - startTime_);
    const std::string rule(61, '_');
    output_.print(rule);
    const std::string entries =
        fmt::format("JSON for {} with {} Entries Generated", params_.sourceId, entryCount());
    output_.print(entries);
    log_.info(entries);
    const std::string total =
        fmt::format(" Total JSON Build Time for {} = {}", params_.sourceId, buildTime);
    output_.print(total);
    log_.info(total);
    output_.print("JSON saved to: " + packageFile_);
    output_.print(rule);
    log_.info("JSON saved to: " + packageFile_);
    log_.info("End buildjson");
}

// Call it after writePackageFile() has succeeded: the scratch file goes away here, and without a
// written package documentText() has nothing left to read and throws.
void VicsPackage::finish() {
    // Closed first, because Windows may refuse to delete a file that is still open.
    closeEntries();
    if (!started_) {
        // The shell may have been written but not read back: take it away quietly.
        std::error_code ignored;
        // The path is still empty if start() never got as far as formPaths().
        if (!scratchFile_.empty()) {
            fs::remove(platform::pathFromText(scratchFile_), ignored);
        }
        return;
    }
    removeScratchFile();
    reportTotals();
}

std::string epochSecondsText(std::chrono::system_clock::time_point when) {
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    // Whole seconds and fraction apart, so the fraction is not lost to the nanosecond count's
    // size.
    const std::int64_t seconds = nanoseconds / 1'000'000'000;
    const std::int64_t fraction = nanoseconds % 1'000'000'000;
    // 1,700,000,000,500,000,000 nanoseconds split into 1700000000 and 500000000 and give
    // "1700000000.5". Before 1970 both parts are negative or zero, so the sum still holds: -1.5
    // seconds is -1 plus -0.5.
    std::string text =
        fmt::format("{}", static_cast<double>(seconds) + static_cast<double>(fraction) / 1e9);
    // Whole seconds may come out without a point, so "1700000000" becomes "1700000000.0". A text
    // with a point or an exponent stays as it is.
    if (text.find_first_of(".en") == std::string::npos) {
        text += ".0";
    }
    return text;
}

}  // namespace tavrin
