// ZorSaveVcd and ZorOpenVcd: the open image to and from its container.
#include "engine/include/zor_container.h"

#include "engine/core/engine_error.h"
#include "engine/core/error_params.h"
#include "engine/core/error_stack.h"
#include "engine/core/instance.h"
#include "engine/core/port.h"
#include "engine/image/apple_partition.h"
#include "engine/image/container.h"
#include "engine/image/vcd_context.h"
#include "engine/image/vcd_exports.h"

ZOR_API EngineError ZorSaveVcd(EngineHandle handle) {
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    VcdOpenImage& image = VcdImageState();
    VcdContext* ctx = image.ctx;
    if (!ctx) return kErrImageNotOpen;
    VcdErrReset();
    if (VcdSaveContext(image.path.c_str(), ctx) < 0) return VcdErrorCode();

    // Freeing closes the record and index files, so that the container
    // takes them complete. The Apple partition source is the image's, not
    // the context's: it stays attached across the reopen.
    VcdTempFiles temp = ctx->temp;
    auto* apple = static_cast<HfsSource*>(ctx->appleSource);
    ctx->appleSource = nullptr;
    VcdFreeContext(ctx);
    image.ctx = nullptr;
    VcdSetCurrentImage(nullptr);

    bool saved = VcdSaveContainer(image.path.c_str(), temp);
    VcdContext* back = VcdOpenContext(image.path.c_str(), temp);
    if (!back) {
        // Never an open image without a context: it is closed.
        EngineError code = VcdErrorCode();
        HfsFreeSource(apple);
        VcdRemoveTempFiles(temp);
        image = VcdOpenImage{};
        return code;
    }
    back->appleSource = apple;
    // Adopted as any opened image is, but the save changes nothing the
    // caller set up: the layout marks and a pending system use stay.
    VcdOpenImage kept = image;
    kept.ctx = back;
    VcdAdoptImage(back, kept.path);
    VcdImageState() = kept;
    return saved ? kErrOk : kErrSaveImage;
}

ZOR_API EngineError ZorOpenVcd(EngineHandle handle, const char* containerPath) {
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    if (VcdImageState().ctx) return kErrImageAlreadyOpen;
    if (!containerPath) return kErrInvalidParameter;
    VcdErrReset();
    VcdTempFiles temp;
    if (!(OsFileExists(containerPath) & 1) || VcdOpenContainer(containerPath, temp) != kContainerOk) {
        ErrParamSetFilePath(containerPath);
        return kErrOpenFile;
    }
    // Files that unpack but do not make a database are as unreadable as a
    // damaged container: the file is named, nothing stays behind.
    VcdContext* ctx = VcdOpenContext(containerPath, temp);
    if (!ctx) {
        VcdRemoveTempFiles(temp);
        VcdErrReset();
        ErrParamSetFilePath(containerPath);
        return kErrOpenFile;
    }
    VcdAdoptImage(ctx, containerPath);
    return kErrOk;
}
