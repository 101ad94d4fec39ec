#include "check/record_checker.h"

#include <utility>

#include "check/copy_name.h"
#include "check/data_file_format.h"
#include "check/outcome_displays.h"

namespace rozori {

Outcome RecordChecker::run(const Invocation& invocation) {
    steps_.reach(steps::openDataFile);
    // The data file may be spelled in another case on disk: an entry spelled
    // as typed wins over its twins in other cases. The messages keep the
    // path upper-cased.
    Opened<DataFile> opened = files_.openDataFile(invocation.typedPath);
    if (!opened) {
        throw steps_.failure(*opened.error(), FailureSource::DataFile);
    }
    std::unique_ptr<DataFile> data = opened.take();
    const BufferSizes sizes = sizes_.fittedTo(data->sizeWhenOpened());

    shownCopyPath_ = copyNameFor(invocation.inputPath);
    // Beside the data file, in the case of its real name (unless a copy of
    // that name in any case is there already, which is replaced), in the
    // directory it was found in.
    Opened<CopyFile> copy = data->createCopy(copyNameFor(data->name()));
    if (!copy) {
        throw steps_.failure(*copy.error(), FailureSource::Copy);
    }
    reader_.emplace(std::move(data), sizes.read, static_cast<WaitNotice*>(this));
    copy_.emplace(copy.take(), steps_, sizes, static_cast<WaitNotice*>(this));

    showChecking(console_);
    for (int recordNumber = 1;; ++recordNumber) {
        if (!reader_->hasMoreData()) {
            return endValid(invocation.inputPath);
        }
        // Tested only once more data is known to follow, so ten whole records
        // are valid and an eleventh is never read.
        if (recordNumber > recordLimit) {
            return endRepaired();
        }
        copyRecord();
    }
}

void RecordChecker::copyRecord() {
    for (int line = 1; line <= linesPerRecord; ++line) {
        console_.write(".");
        steps_.reach(steps::readLine(line));
        const LineRead read = reader_->readLine(*copy_);
        if (read.status == LineStatus::EndOfData) {
            throw steps_.failure(ErrorCode::InputPastEndOfFile, FailureSource::DataFile);
        }
        if (read.status == LineStatus::Failed) {
            throw steps_.failure(read.error.value_or(ErrorCode::DeviceIoError),
                                 FailureSource::DataFile);
        }
        copy_->endLine(read.endedByCrLf);
    }
    console_.write(".");
    copy_->endRecord(reader_->file());
}

// The copy is complete on disk before either verdict is shown.
Outcome RecordChecker::endValid(const std::string& inputPath) {
    steps_.reach(steps::validEnd);
    closeDataFile();
    copy_->complete();
    showValid(console_, inputPath);
    return Outcome::Valid;
}

Outcome RecordChecker::endRepaired() {
    closeDataFile();
    if (copy_) {
        copy_->dropPartialRecord();
        copy_->complete();
    }
    showRepaired(console_, shownCopyPath_);
    return Outcome::Repaired;
}

void RecordChecker::beforeWaiting() {
    console_.flush();
}

void RecordChecker::closeDataFile() {
    reader_.reset();
}

}  // namespace rozori
