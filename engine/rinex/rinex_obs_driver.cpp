// Decoding plan shared by the RINEX observation decoders (see
// rinex_obs_driver.h).
#include "engine/rinex/rinex_obs_driver.h"

#include "engine/qbn/qbn_block.h"
#include "engine/qbn/qbn_block_numbers.h"
#include "engine/qbn/qbn_finalize.h"
#include "engine/rinex/rinex_helpers.h"
#include "engine/rinex/rinex_stream_output.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/trace.h"
#include "engine/sdk/kelqbnstream.h"

namespace {

// The ReceiverSetup and PVTCartesian blocks, stamped with the first written epoch.
kel_error_t appendHeaderBlocks(RinexObsOutput* out, kel_handle_t stream, std::uint32_t tow,
                               std::uint16_t wnc) {
    const std::uint32_t setupLength =
        out->receiverSetupRevision >= 1 ? QBN_RECEIVER_SETUP_LENGTH_REV1 : QBN_RECEIVER_SETUP_LENGTH_REV0;
    QbnEncoder_finalizeTimedBlock(QbnBlock_makeId(QbnBlockNumber::ReceiverSetup, out->receiverSetupRevision),
                                  setupLength, tow, wnc, out->receiverSetup);
    kel_error_t status = KELQBNStream_appendBlock(stream, out->receiverSetup);
    if (!RinexOutput_isAppendSuccess(status)) return status;
    QbnEncoder_finalizeTimedBlock(QbnBlockNumber::PVTCartesian, QBN_PVT_CARTESIAN_LENGTH, tow, wnc,
                                  out->pvtCartesian);
    return KELQBNStream_appendBlock(stream, out->pvtCartesian);
}

double gpsSecondsOf(std::uint16_t wnc, std::uint32_t tow) {
    double t = 0.0;
    CT_weekTowToGpsSeconds(wnc, tow / 1000.0, &t);
    return t;
}

}  // namespace

bool RinexObs_inWindow(double t, double start, double end) {
    return (start == UNKNOWN_VALUE || t >= start) && (end == UNKNOWN_VALUE || t <= end);
}

kel_error_t RinexObs_decodeToStream(const RinexObsFormat& format, void* state, RinexFileInfo* info,
                                    kel_handle_t ownStream, const RinexProgressInfo* progress, bool* cancel,
                                    double start, double end, RinexDecodeContext* context) {
    const kel_error_t success = rinexSuccessWord(format.submodule);
    kel_error_t status = format.readHeader(info->file, state);
    if (status != success) return status;
    RinexObsOutput* out = format.output(state);

    RinexOutput_reportProgress(progress, info->file, context);
    RinexAux_resetDopplerHistory(&context->dopplerHistory);
    RinexAux_resetClockJumpHistory(&context->clockJumpHistory);

    while (!Kel::readCancelFlag(cancel)) {
        status = format.readEpoch(info->file, state, context);
        if (status != success) break;

        if (out->commentPending) {
            out->commentPending = false;
            const std::uint32_t tow = QbnBlock_getTow(out->comment);
            const std::uint16_t wnc = QbnBlock_getWnc(out->comment);
            if (!RinexObs_inWindow(gpsSecondsOf(wnc, tow), start, end)) continue;
            QbnEncoder_finalizeTimedBlock(QbnBlockNumber::Comment, QBN_COMMENT_LENGTH, tow, wnc,
                                          out->comment);
            const kel_error_t appended = KELQBNStream_appendBlock(context->sharedStream, out->comment);
            if (!RinexOutput_isAppendSuccess(appended)) return appended;
            continue;
        }
        if (!out->recordHasDate) {
            if (format.progressAfterUndatedRecord) RinexOutput_reportProgress(progress, info->file, context);
            continue;
        }

        const MeasEpochRecord& record = out->record;
        if (RinexObs_inWindow(gpsSecondsOf(record.wnc, record.tow), start, end)) {
            QbnEncoder_measEpoch(&record, record.tow, record.wnc, out->encoded);
            if (SdkHal_errorOccurred()) return rinexErrorWord(format.submodule, Kel::Error::kCodeUnexpected);
            kel_error_t appended = KELQBNStream_appendBlock(ownStream, out->encoded);
            if (!RinexOutput_isAppendSuccess(appended)) return appended;
            if (!out->headerBlocksWritten) {
                out->headerBlocksWritten = true;
                appended = appendHeaderBlocks(out, ownStream, record.tow, record.wnc);
                if (!RinexOutput_isAppendSuccess(appended)) return appended;
            }
        }
        out->lastWnc = record.wnc;
        out->lastTow = record.tow;
        RinexOutput_reportProgress(progress, info->file, context);
    }
    if (status != success && rinexWordCode(status) != Kel::Error::kCodeEndOfFile) return status;
    return success;
}

kel_error_t RinexObs_decodeFile(const RinexObsFormat& format, void* state, RinexFileInfo* info,
                                kel_handle_t parentSdk, const RinexProgressInfo* progress, bool* cancel,
                                double start, double end, RinexDecodeContext* context) {
    SdkHal_clearErrorFlag();
    kel_handle_t ownStream{};
    const kel_error_t created = RinexOutput_createStream(parentSdk, cancel, &ownStream);
    if (Kel::Error::isFailureWord(created)) return created;
    const kel_error_t status =
        RinexObs_decodeToStream(format, state, info, ownStream, progress, cancel, start, end, context);
    if (status != rinexSuccessWord(format.submodule)) {
        KELQBNStream_close(ownStream);
        return status;
    }
    return RinexOutput_mergeIntoShared(parentSdk, cancel, ownStream, context, status);
}
