// JPEG pictures through libjpeg, within the read's budget: the library's own memory limit bounds
// its whole-image coefficient buffer (a file that would need a backing store beyond it is refused
// before anything is decoded), and the decoder itself counts the scans it reads, the blocks each
// scan visits and the coded bytes it consumes, so that neither stray bytes between segments nor
// cheap repeated scans can hide work. A file whose data runs out is damaged, not a grey picture.

#include "media/stillimageread.h"

#include "media/picturedata.h"
#include "media/readproblem.h"

#include "tarrowind_std_core/data/twdiagnostics.h"
#include "tarrowind_std_core/data/twfile.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>

namespace stillread {

namespace {

// Scans pass over the whole picture whatever they hold. Their work is counted in coefficients
// visited (a block's coefficients of the scan's band: a refinement scan checks each of them even
// in a run of empty blocks coded in a few bits). Beyond a free allowance, the work may be at most
// this much per byte of coded data the decoder has consumed: a plain progressive picture visits
// about 190 coefficients of a block for its two bits of DC data when blank (760 a byte), while
// repeated refinement scans that skip every block in a few bytes visit thousands. And whatever the
// data, a picture's scans visit at most kJpegMostWork coefficients (about a second): the ten scans
// of a 16000 x 16000 progressive colour photograph take about a billion.
constexpr int64_t kJpegFreeWork = int64_t(1) << 28;
constexpr int64_t kJpegWorkPerByte = 4096;
constexpr int64_t kJpegMostWork = int64_t(1) << 30;
// Beside the picture and the library's coefficient buffer: the library's tables and saved EXIF
// segments, and its row buffers (a few rows of every component, so many bytes a column).
constexpr int64_t kJpegWorkingBytes = int64_t(1) << 20;
constexpr int64_t kJpegWorkingBytesPerColumn = 256;

struct JpegErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int code = 0;  // what stopped the read: an error, or a warning that data is missing
    int warnings = 0;
};

void jpegOutputMessage(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    reportDiagnosticFormat("JPEG: %s\n", text);
}

[[noreturn]] void jpegErrorExit(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    errors->code = cinfo->err->msg_code;
    jpegOutputMessage(cinfo);
    std::longjmp(errors->jump, 1);
}

// Warnings: a scan cut short or a file that ends early stops the read (the library would fill
// the rest grey); others are said once, as the library itself does.
void jpegEmitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;  // tracing
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) {
        errors->code = code;
        jpegOutputMessage(cinfo);
        std::longjmp(errors->jump, 1);
    }
    if (errors->warnings++ == 0)
        jpegOutputMessage(cinfo);
}

// The file in chunks, counting what the decoder has consumed.
struct JpegFileSource {
    jpeg_source_mgr pub;
    FILE* file = nullptr;
    int64_t delivered = 0;  // bytes handed to the decoder or skipped for it
    JOCTET buffer[1 << 16];
    static const JOCTET kEnd[2];

    int64_t consumed() const { return delivered - int64_t(pub.bytes_in_buffer); }
};

const JOCTET JpegFileSource::kEnd[2] = {0xFF, JPEG_EOI};

void jpegInitSource(j_decompress_ptr) {}
void jpegTermSource(j_decompress_ptr) {}

boolean jpegFillInput(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<JpegFileSource*>(cinfo->src);
    const size_t n = std::fread(src->buffer, 1, sizeof src->buffer, src->file);
    if (n == 0) {
        // The file ends: an end marker stands in, and the warning stops the read.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->pub.next_input_byte = JpegFileSource::kEnd;
        src->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = n;
    src->delivered += int64_t(n);
    return TRUE;
}

void jpegSkipInput(j_decompress_ptr cinfo, long count)
{
    auto* src = reinterpret_cast<JpegFileSource*>(cinfo->src);
    if (count <= 0)
        return;
    if (size_t(count) <= src->pub.bytes_in_buffer) {
        src->pub.next_input_byte += count;
        src->pub.bytes_in_buffer -= size_t(count);
        return;
    }
    const long beyond = count - long(src->pub.bytes_in_buffer);
    src->pub.bytes_in_buffer = 0;
    std::fseek(src->file, beyond, SEEK_CUR);
    src->delivered += beyond;
}

// Everything the read keeps across the library's jumps.
struct JpegRead {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    JpegFileSource source;
    bool created = false;
    int64_t visits = 0;        // coefficients visited by the scans done
    int64_t scanBlocks = 0;    // coefficients the scan being read visits
    int64_t scanStart = 0;     // consumed bytes where its coded data began
    int64_t codedBytes = 0;    // coded bytes of the scans done
    int64_t libraryBytes = 0;  // taken from the budget for the library
    int64_t needs = 0;         // what the read needs beside what was in use before it
    bool rowsStarted = false;  // the picture's rows are being decoded (failures are 003)
    std::vector<JSAMPLE> row;  // a CMYK row before it becomes RGB

    ~JpegRead()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

// The coefficients a scan visits: every block of its components, its band of each.
int64_t workOfScan(const jpeg_decompress_struct& c)
{
    int64_t blocks = 0;
    for (int i = 0; i < c.comps_in_scan; ++i)
        blocks += int64_t(c.cur_comp_info[i]->width_in_blocks) * int64_t(c.cur_comp_info[i]->height_in_blocks);
    const int band = c.progressive_mode ? std::max(1, c.Se - c.Ss + 1) : 64;
    return blocks * band;
}

// The library's whole-image coefficient buffer, as it makes it for a multi-scan read: every
// component's blocks, rounded up to its sampling factors, of 64 coefficients each.
int64_t wholeImageCoefficientBytes(const jpeg_decompress_struct& c)
{
    const auto roundUp = [](int64_t n, int64_t step) { return step > 1 ? (n + step - 1) / step * step : n; };
    int64_t blocks = 0;
    for (int i = 0; i < c.num_components; ++i) {
        const jpeg_component_info& k = c.comp_info[i];
        const int maxH = std::max(1, c.max_h_samp_factor), maxV = std::max(1, c.max_v_samp_factor);
        // Set by the header's reading; worked out again should a library leave them for later.
        const int64_t wide =
            k.width_in_blocks
                ? int64_t(k.width_in_blocks)
                : (int64_t(c.image_width) * k.h_samp_factor + int64_t(maxH) * DCTSIZE - 1) / (int64_t(maxH) * DCTSIZE);
        const int64_t high =
            k.height_in_blocks
                ? int64_t(k.height_in_blocks)
                : (int64_t(c.image_height) * k.v_samp_factor + int64_t(maxV) * DCTSIZE - 1) / (int64_t(maxV) * DCTSIZE);
        blocks += roundUp(wide, k.h_samp_factor) * roundUp(high, k.v_samp_factor);
    }
    return blocks * int64_t(sizeof(JBLOCK));
}

// Whether the work done so far is within what the coded bytes consumed so far allow.
bool workWithinData(int64_t work, int64_t coded)
{
    return work <= kJpegMostWork && work <= kJpegFreeWork + kJpegWorkPerByte * coded;
}

// CMYK as Adobe writes it (inverted) to RGB, as the previous reader gave it.
void cmykToRgb(const JSAMPLE* in, uint8_t* out, int width)
{
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
        const int k = in[3];
        out[0] = uint8_t(k * in[0] / 255);
        out[1] = uint8_t(k * in[1] / 255);
        out[2] = uint8_t(k * in[2] / 255);
    }
}

}  // namespace

namespace {

// The decoding itself. The library leaves it by a jump: everything that must outlive one (and
// every object with a destructor) lives in r, picture and session, made by the caller.
ImageReadResult decodeJpeg(JpegRead& r, ReadSession& session, UprightPicture& picture, IntImage& out)
{
    jpeg_decompress_struct& cinfo = r.cinfo;
    if (setjmp(r.errors.jump)) {
        // The library stopped the read: say why in the user's words.
        const int code = r.errors.code;
        const long long w = cinfo.image_width, h = cinfo.image_height;
        if (code == JERR_NO_BACKING_STORE) {
            // The coefficient buffer did not fit what the library was given: known before a scan.
            session.give(r.libraryBytes);
            r.libraryBytes = 0;
            return session.overBudget("Cannot load frame 003.", w, h, r.needs);
        }
        if (code == JERR_OUT_OF_MEMORY)
            return session.fail("Cannot load frame 003.", notEnoughMemoryCause(w, h));
        const bool inData = r.rowsStarted || code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER;
        return session.fail(inData ? "Cannot load frame 003." : "Cannot decode file 002.", damagedCause());
    }
    jpeg_create_decompress(&cinfo);
    r.created = true;
    cinfo.src = &r.source.pub;
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);

    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK)
        return session.fail("Cannot decode file 002.", damagedCause());
    const long long w = cinfo.image_width, h = cinfo.image_height;
    if (!unholdableCause(w, h).empty())
        return session.fail("Cannot load frame 003.", unholdableCause(w, h));

    int orientation = 1;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m && orientation == 1; m = m->next)
        if (m->marker == JPEG_APP0 + 1)
            orientation = exifOrientation(m->data, m->data_length);
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;

    // The budget: the picture (and a row to turn it through), the library's working memory, and
    // its coefficient buffer up to what is left, as the library's own limit.
    const int64_t pictureBytes = UprightPicture::bytesFor(w, h, false, false) + w * 3;
    const int64_t working = kJpegWorkingBytes + kJpegWorkingBytesPerColumn * w;
    const bool multiScan = jpeg_has_multiple_scans(&cinfo);
    r.needs = pictureBytes + working + (multiScan ? wholeImageCoefficientBytes(cinfo) : 0);
    r.libraryBytes = session.left() - pictureBytes;
    if (r.libraryBytes < working || !session.take(r.libraryBytes)) {
        r.libraryBytes = 0;
        return session.overBudget("Cannot load frame 003.", w, h, r.needs);
    }
    cinfo.mem->max_memory_to_use = long(r.libraryBytes - working);

    cinfo.buffered_image = multiScan ? TRUE : FALSE;
    jpeg_start_decompress(&cinfo);
    // The first scan's header has been read with the frame's.
    r.scanBlocks = workOfScan(cinfo);
    r.scanStart = r.source.consumed();

    if (multiScan) {
        // Every scan is read before the picture is made; the decoder's own counts bound the work.
        for (;;) {
            if (session.cancelled())
                return session.stop();
            const int status = jpeg_consume_input(&cinfo);
            if (status == JPEG_REACHED_EOI)
                break;
            if (status == JPEG_REACHED_SOS) {
                r.scanBlocks = workOfScan(cinfo);
                r.scanStart = r.source.consumed();
            } else if (status == JPEG_ROW_COMPLETED || status == JPEG_SCAN_COMPLETED) {
                if (cinfo.input_scan_number > kStillImageMaxScans)
                    return session.fail("Cannot load frame 003.", damagedCause());
                const int64_t done =
                    r.scanBlocks * int64_t(cinfo.input_iMCU_row) / std::max<int64_t>(1, int64_t(cinfo.total_iMCU_rows));
                const int64_t coded = r.codedBytes + (r.source.consumed() - r.scanStart);
                if (!workWithinData(r.visits + done, coded))
                    return session.fail("Cannot load frame 003.", declaresTooMuchCause(w, h, fileSize(session.path())));
                if (status == JPEG_SCAN_COMPLETED) {
                    r.visits += r.scanBlocks;
                    r.codedBytes = coded;
                    r.scanBlocks = 0;
                    r.scanStart = r.source.consumed();
                }
            } else if (status == JPEG_SUSPENDED) {
                return session.fail("Cannot load frame 003.", damagedCause());
            }
        }
        jpeg_start_output(&cinfo, cinfo.input_scan_number);
    }

    if (session.cancelled())
        return session.stop();
    session.give(pictureBytes);
    const ImageReadResult started = picture.start(session, int(w), int(h), orientation, false, false);
    if (started != ImageReadResult::Read)
        return started;
    if (cmyk)
        r.row.resize(size_t(w) * 4);
    r.rowsStarted = true;
    const int64_t dataStart = r.scanStart;
    while (cinfo.output_scanline < cinfo.output_height) {
        if (session.cancelled())
            return session.stop();
        const int y = int(cinfo.output_scanline);
        // One scan: the rows decoded so far against the coded bytes consumed for them.
        if (!multiScan && !workWithinData(r.scanBlocks * y / std::max<int64_t>(1, h), r.source.consumed() - dataStart))
            return session.fail("Cannot load frame 003.", declaresTooMuchCause(w, h, fileSize(session.path())));
        uint8_t* target = static_cast<uint8_t*>(picture.row(y));
        JSAMPROW rows[1] = {cmyk ? r.row.data() : target};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1)
            return session.fail("Cannot load frame 003.", damagedCause());
        if (cmyk)
            cmykToRgb(r.row.data(), target, int(w));
        picture.put(y);
    }
    if (multiScan)
        jpeg_finish_output(&cinfo);
    session.give(r.libraryBytes);
    r.libraryBytes = 0;
    return picture.finish(out);
}

}  // namespace

ImageReadResult readJpeg(ReadSession& session, IntImage& out)
{
    FILE* file = openFileUtf8(session.path(), "rb");
    if (!file) {
        const std::string problem = fileReadProblem(session.path());
        return session.fail("Cannot decode file 002.", problem.empty() ? damagedCause() : problem);
    }
    const std::unique_ptr<FILE, int (*)(FILE*)> closer(file, std::fclose);
    const auto read = std::make_unique<JpegRead>();
    JpegRead& r = *read;
    r.cinfo.err = jpeg_std_error(&r.errors.pub);
    r.errors.pub.error_exit = jpegErrorExit;
    r.errors.pub.output_message = jpegOutputMessage;
    r.errors.pub.emit_message = jpegEmitMessage;
    r.source.file = file;
    r.source.pub.init_source = jpegInitSource;
    r.source.pub.fill_input_buffer = jpegFillInput;
    r.source.pub.skip_input_data = jpegSkipInput;
    r.source.pub.resync_to_restart = jpeg_resync_to_restart;
    r.source.pub.term_source = jpegTermSource;
    r.source.pub.bytes_in_buffer = 0;
    r.source.pub.next_input_byte = nullptr;
    UprightPicture picture;
    const ImageReadResult result = decodeJpeg(r, session, picture, out);
    session.give(r.libraryBytes);
    return result;
}

}  // namespace stillread
