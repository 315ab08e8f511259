/*
 * Reads a camera through FFmpeg and hands RGBA pictures and 16-bit sound blocks to the listener
 * until a stop, a read error or the loss of the device. run_capture makes one capture_run on the
 * stack: open() sets up input, decoders and converters, and read_loop(), which relies on all of
 * that, sorts packets into the video and sound handlers. Frames go to the listener directly on the
 * capture thread, while the outcome of the open travels as worker signals. The worker's stop flag
 * is polled by the loop and by FFmpeg's interrupt callback, so blocking calls end too.
 */
#include "core/capture/ffmpeg_capture_worker.h"

#include "core/capture/rgba_conversion.h"
#include "core/errors/error_code.h"
#include "logger/logger.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <thread>

namespace core::av {

namespace {

// Holds up to 63 characters and the closing zero; a longer message is cut.
std::string av_error_text(int code) {
  char text[64] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// FFmpeg returns null for a format it has no name for, and the log calls need a real string.
const char *pixel_format_name(int format) {
  const char *name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
  return name ? name : "none";
}

const char *sample_format_name(int format) {
  const char *name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(format));
  return name ? name : "none";
}

// FFmpeg marks an unknown rate with a zero denominator, which gives 0.0 here instead of a division
// by zero. 30000/1001 gives about 29.97.
double ratio(AVRational value) { return value.den ? static_cast<double>(value.num) / value.den : 0.0; }

// Frames per second of a rate, truncated; 0 when it does not give at least one.
int whole_fps(AVRational rate) {
  // 30000/1001 gives 29; 1/2 gives 0, which sends open() on to its next source for the rate.
  if (rate.num <= 0 || rate.den <= 0) return 0;
  int fps = rate.num / rate.den;
  return fps >= 1 ? fps : 0;
}

// FFmpeg calls this while it waits inside an open or a read; a result other than 0 makes the
// blocked call return with an error.
int interrupt_callback(void *opaque) { return static_cast<ffmpeg_capture_worker *>(opaque)->stop_requested() ? 1 : 0; }

// A tick count of 90000 in a 1/90000 time base gives 1,000,000. A missing timestamp gives 0 and is
// not rescaled, because its marker is an extreme integer.
qint64 to_microseconds(int64_t ts, AVRational time_base) {
  if (ts == AV_NOPTS_VALUE) return 0;
  return av_rescale_q(ts, time_base, AVRational{1, 1000000});
}

// The decoder's own estimate comes first because it can fill gaps that pts leaves. With neither,
// the frame is stamped 0.
int64_t best_timestamp(const AVFrame *frame) {
  if (frame->best_effort_timestamp != AV_NOPTS_VALUE) return frame->best_effort_timestamp;
  if (frame->pts != AV_NOPTS_VALUE) return frame->pts;
  return 0;
}

}  // namespace

// Hardware decoding state of one run.
struct d3d11_decode_state_s {
  // This reference belongs to the run; the decoder gets one of its own, and capture_run's
  // destructor releases this one.
  AVBufferRef *hw_device = nullptr;
  // AV_PIX_FMT_NONE here means software decoding, and handle_video_packet then never tries a
  // transfer from the graphics card.
  AVPixelFormat hw_pix_fmt = AV_PIX_FMT_NONE;
  AVPixelFormat sw_pix_fmt = AV_PIX_FMT_NONE;
};

namespace {

// FFmpeg calls this with the formats the decoder can deliver, ended by AV_PIX_FMT_NONE. The
// hardware format wins, then the software format noted before the open, then the decoder's first
// offer, so decoding can go on when the hardware format is not in the list.
AVPixelFormat select_hw_pixel_format(AVCodecContext *context, const AVPixelFormat *offered) {
  auto *state = static_cast<d3d11_decode_state_s *>(context->opaque);
  if (!state) return offered[0];
  auto is_offered = [offered](AVPixelFormat format) {
    for (const AVPixelFormat *p = offered; *p != AV_PIX_FMT_NONE; ++p) {
      if (*p == format) return true;
    }
    return false;
  };
  if (state->hw_pix_fmt != AV_PIX_FMT_NONE && is_offered(state->hw_pix_fmt)) return state->hw_pix_fmt;
  if (state->sw_pix_fmt != AV_PIX_FMT_NONE && is_offered(state->sw_pix_fmt)) return state->sw_pix_fmt;
  return offered[0];
}

// Sets the decoder up for Direct3D 11 decoding when it offers it; true when it is on.
bool configure_d3d11_decode(AVCodecContext *context, const AVCodec *codec, d3d11_decode_state_s &state) {
  for (int i = 0;; ++i) {
    const AVCodecHWConfig *config = avcodec_get_hw_config(codec, i);
    // FFmpeg returns null past the last entry, which is what ends this loop for a decoder without
    // a matching one.
    if (!config) return false;
    // Only an entry that takes a device through hw_device_ctx fits the setup below.
    if (config->device_type != AV_HWDEVICE_TYPE_D3D11VA ||
        !(config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX)) {
      continue;
    }
    if (av_hwdevice_ctx_create(&state.hw_device, AV_HWDEVICE_TYPE_D3D11VA, nullptr, nullptr, 0) < 0) {
      LOGGER_WARN("FFmpeg D3D11VA: av_hwdevice_ctx_create failed (device not available, falling back to software)");
      return false;
    }
    state.hw_pix_fmt = config->pix_fmt;
    // Read before the decoder is opened, while it still holds the stream's format; once the
    // hardware format is chosen, pix_fmt names that instead.
    state.sw_pix_fmt = context->pix_fmt;
    // The decoder keeps this pointer, so the state must outlive it. It does as a member of the
    // run, whose destructor frees the decoder before its members go.
    context->opaque = &state;
    context->get_format = select_hw_pixel_format;
    context->hw_device_ctx = av_buffer_ref(state.hw_device);
    return context->hw_device_ctx != nullptr;
  }
}

}  // namespace

// Everything one run creates; released in the order the run needs on every path.
struct capture_run {
  capture_run(ffmpeg_capture_worker &owner, capture_event_listener_i *events, platform::camera_device_info_s camera,
              cap_config_s video, audio_cap_config_s sound)
      : worker(owner), listener(events), device(std::move(camera)), config(video), audio(std::move(sound)) {}

  // Borrowed, like the listener below. The run lives inside run_capture, a method of this worker,
  // and so cannot outlast it.
  ffmpeg_capture_worker &worker;
  capture_event_listener_i *listener;
  platform::camera_device_info_s device;
  cap_config_s config;
  audio_cap_config_s audio;

  // These pointers stay null until open() creates what they hold, so the destructor can run after
  // an open that stopped halfway.
  AVFormatContext *input = nullptr;
  AVCodecContext *video_decoder = nullptr;
  AVCodecContext *audio_decoder = nullptr;
  SwsContext *converter = nullptr;
  AVPixelFormat converter_format = AV_PIX_FMT_NONE;
  SwrContext *resampler = nullptr;
  AVFrame *decoded = nullptr;
  AVFrame *transferred = nullptr;
  AVFrame *audio_frame = nullptr;
  AVPacket *packet = nullptr;
  d3d11_decode_state_s hw;
  // An index of -1 means no such stream and matches no packet.
  int video_index = -1;
  int audio_index = -1;
  // True when the decoded sound already has the delivered shape and is copied without a resampler.
  bool audio_passthrough = false;
  int width = 0;
  int height = 0;
  qsizetype rgba_size = 0;
  // Set once the converter's format is known to match real pictures, so the converter is rebuilt
  // at most once in a run.
  bool format_checked = false;
  QString blocking_socket;
  std::function<bool()> connected;

  // The free calls accept null, so this also serves an open() that failed at an early step. The
  // socket file goes last, after the input that listens on it is closed.
  ~capture_run() {
    av_frame_free(&audio_frame);
    swr_free(&resampler);
    avcodec_free_context(&audio_decoder);
    av_packet_free(&packet);
    av_frame_free(&decoded);
    av_frame_free(&transferred);
    sws_freeContext(converter);
    avcodec_free_context(&video_decoder);
    avformat_close_input(&input);
    av_buffer_unref(&hw.hw_device);
    if (!blocking_socket.isEmpty()) QFile::remove(blocking_socket);
  }

  AVFormatContext *new_input(bool analysis_limits, bool force_mjpeg) {
    AVFormatContext *context = avformat_alloc_context();
    if (!context) return nullptr;
    if (analysis_limits) {
      context->probesize = 1000000;
      context->max_analyze_duration = 500000;
    }
    // Set before the open because the open itself may block, and a stop request could not end it
    // otherwise.
    context->interrupt_callback.callback = interrupt_callback;
    context->interrupt_callback.opaque = &worker;
    if (force_mjpeg) context->video_codec_id = AV_CODEC_ID_MJPEG;
    return context;
  }

  // Opens the seam's input into `input`; FFmpeg's result. On failure `input` is null.
  int open_input(const capture_input_s &source, AVDictionary **options, bool &format_missing) {
    // Except for an unknown format, a failure leaves input null, because avformat_open_input frees
    // the context it was given. With format_missing set the context is still allocated and the
    // caller has to free it.
    format_missing = false;
    if (source.open_error != 0) {
      // The open is not attempted here, so the context is freed by hand to leave the same state as
      // a failed avformat_open_input.
      avformat_free_context(input);
      input = nullptr;
      return source.open_error;
    }
    const AVInputFormat *format = nullptr;
    QString address = source.address;
    if (source.open_blocks) {
      // A listening socket nobody connects to: the open waits until the interrupt callback ends it.
      static std::atomic<int> counter{0};
      blocking_socket = QDir::temp().filePath(
          QStringLiteral("vistorra_capture_%1_%2.sock").arg(QCoreApplication::applicationPid()).arg(counter++));
      // A file left under this name would make binding the socket fail. Process id and counter
      // keep the names of running captures apart.
      QFile::remove(blocking_socket);
      address = QStringLiteral("unix:") + blocking_socket;
      av_dict_set(options, "listen", "1", 0);
      format = av_find_input_format("mjpeg");
    } else if (!source.format.isEmpty()) {
      format = av_find_input_format(source.format.toUtf8().constData());
      if (!format) {
        format_missing = true;
        return AVERROR_DEMUXER_NOT_FOUND;
      }
    }
    // A null format lets FFmpeg probe the input. On return the dictionary holds just the options
    // that nothing consumed, which open() uses to check audio_buffer_size.
    return avformat_open_input(&input, address.toUtf8().constData(), format, options);
  }

  // Returns false so that open() can report and leave in one statement. The signal is emitted
  // before the run is torn down, so the failure code reaches the backend ahead of finished.
  bool fail(int code) {
    emit worker.capture_failed(code, error_message(code));
    return false;
  }

  bool open();
  bool open_audio();
  void read_loop();
  void handle_audio_packet();
  void handle_video_packet();
};

bool capture_run::open() {
  // Sound blocks are delivered as 48 kHz mono unless the caller asked for another shape.
  if (audio.sample_rate <= 0) audio.sample_rate = 48000;
  if (audio.channels <= 0) audio.channels = 1;
  const bool sound_requested = audio.enabled;

  // When the platform prefers MJPEG at this size and rate, the camera's capture pin is set to it
  // and the input is read as MJPEG; the seam then turns the DirectShow input into what plays the
  // camera on this machine.
  const QString preferred = platform::preferred_capture_vcodec(device.name, config.resolution, config.frame_rate);
  if (preferred == QLatin1String("mjpeg") &&
      !platform::set_capture_format_mjpeg(device.device_path, config.resolution, config.frame_rate)) {
    LOGGER_WARN("dshow set_capture_format_mjpeg failed, falling back to demuxer default");
  }
  const bool force_mjpeg = preferred == QLatin1String("mjpeg");
  // The empty codec leaves "vcodec" out of this first request; a wish for MJPEG is carried by the
  // context's video_codec_id instead.
  capture_input_s source = worker.seam_->resolve(dshow_capture_input(device, config, audio, sound_requested, QString()),
                                                 device, config, audio);
  AVDictionary *options = nullptr;
  // FFmpeg copies both strings, so the temporary UTF-8 buffers may go at once. A key that occurs
  // twice keeps its last value.
  for (const auto &option : source.options) {
    av_dict_set(&options, option.first.toUtf8().constData(), option.second.toUtf8().constData(), 0);
  }

  // The first open probes at most 1 MB or half a second of the input, so that the stream is known
  // quickly; a stop request ends an open that waits.
  input = new_input(true, force_mjpeg);
  if (!input) {
    // The dictionary is not a member of the run, so the destructor does not free it and every way
    // out from here has to.
    av_dict_free(&options);
    return fail(video_device_open_failed);
  }
  bool format_missing = false;
  int ret = open_input(source, &options, format_missing);
  if (format_missing) {
    LOGGER_ERROR("FFmpeg input format not found: {} — FFmpeg may be compiled with --disable-devices",
                 source.format.toStdString());
    av_dict_free(&options);
    avformat_free_context(input);
    input = nullptr;
    return fail(capture_start_failed);
  }
  if (source.with_sound && av_dict_get(options, "audio_buffer_size", nullptr, 0)) {
    LOGGER_WARN("dshow audio_buffer_size not consumed by demuxer, audio latency may increase");
  }
  av_dict_free(&options);

  // A camera whose microphone cannot be opened with it still gives pictures: once more without
  // sound, with the codec the platform prefers then.
  if (ret < 0 && sound_requested && !worker.stop_requested()) {
    LOGGER_WARN("capture audio+video open failed: path={}, ffmpeg_ret={}, error={}; retrying video-only",
                device.device_path.toStdString(), ret, av_error_text(ret));
    avformat_close_input(&input);
    const QString retry_codec = platform::preferred_capture_vcodec(device.name, config.resolution, config.frame_rate);
    // The seam is asked again with sound off, so that the address names the camera alone.
    capture_input_s retry =
        worker.seam_->resolve(dshow_capture_input(device, config, audio, false, retry_codec), device, config, audio);
    for (const auto &option : retry.options) {
      av_dict_set(&options, option.first.toUtf8().constData(), option.second.toUtf8().constData(), 0);
    }
    // Without the limits of the first try, FFmpeg's own defaults decide how much is probed.
    input = new_input(false, force_mjpeg);
    if (!input) {
      av_dict_free(&options);
      return fail(video_device_open_failed);
    }
    ret = open_input(retry, &options, format_missing);
    // The run now reads the retried input, so it must watch that one's connection. Sound stays
    // requested, but open_audio finds no sound stream in a video-only input and the run goes on
    // silent.
    source.connected = retry.connected;
    av_dict_free(&options);
    if (format_missing) {
      // ret still holds the error for the unknown format, so the check below reports this as a
      // failed open.
      avformat_free_context(input);
      input = nullptr;
    }
  }

  connected = source.connected;

  // A device another program holds reads as busy; every other failure as a failed open.
  if (ret < 0) {
    avformat_close_input(&input);
    // EACCES and EIO count as busy along with EBUSY, while ENOENT, for example, becomes a failed
    // open.
    const int code = (ret == AVERROR(EBUSY) || ret == AVERROR(EACCES) || ret == AVERROR(EIO))
                         ? video_device_busy
                         : video_device_open_failed;
    LOGGER_ERROR("capture open failed: path={}, ffmpeg_ret={}, error={}, error_code={}",
                 device.device_path.toStdString(), ret, av_error_text(ret), code);
    return fail(code);
  }

  if (avformat_find_stream_info(input, nullptr) < 0) return fail(video_device_open_failed);
  video_index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video_index < 0) return fail(video_format_unsupported);
  AVStream *stream = input->streams[video_index];
  // Extradata already gives the decoder its headers, so the packets buffered while probing can be
  // dropped and the pictures start closer to the present.
  if (stream->codecpar->extradata_size > 0) {
    avformat_flush(input);
    LOGGER_INFO("dshow flush done, video_extradata_present={}, flushed={}", true, true);
  }

  // The decoder: Direct3D 11 when asked for and offered, software when that fails to open.
  const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return fail(video_format_unsupported);
  // A lambda because the decoder may be needed twice: the software retry has to start from a fresh
  // context without the Direct3D fields.
  auto new_decoder = [&]() -> AVCodecContext * {
    AVCodecContext *context = avcodec_alloc_context3(codec);
    if (!context) return nullptr;
    if (avcodec_parameters_to_context(context, stream->codecpar) < 0) {
      avcodec_free_context(&context);
      return nullptr;
    }
    context->pkt_timebase = stream->time_base;
    return context;
  };
  video_decoder = new_decoder();
  if (!video_decoder) return fail(video_device_open_failed);
  bool hardware = config.hardware_acceleration && configure_d3d11_decode(video_decoder, codec, hw);
  if (avcodec_open2(video_decoder, codec, nullptr) < 0) {
    if (!hardware) {
      avcodec_free_context(&video_decoder);
      return fail(video_device_open_failed);
    }
    LOGGER_WARN("FFmpeg D3D11VA decoder open failed, retrying with software decode");
    avcodec_free_context(&video_decoder);
    video_decoder = new_decoder();
    // Frames are now software frames; this keeps handle_video_packet from looking for hardware
    // ones. The device reference stays until the run is destroyed.
    hw.hw_pix_fmt = AV_PIX_FMT_NONE;
    hardware = false;
    if (!video_decoder || avcodec_open2(video_decoder, codec, nullptr) < 0) {
      avcodec_free_context(&video_decoder);
      return fail(video_device_open_failed);
    }
  }

  // The frame rate announced is the stream's, else the decoder's, else the requested one (30
  // when none was requested).
  width = video_decoder->width;
  height = video_decoder->height;
  LOGGER_INFO("video channel opened: {}x{}, codec={}, hw_accel={}", width, height, codec->name,
              hardware ? "D3D11VA" : "software");
  LOGGER_INFO(
      "video stream info: avg_frame_rate={}/{} ({:.6f}), r_frame_rate={}/{} ({:.6f}), pix_fmt={}, "
      "stream_time_base={}/{}, decoder_time_base={}/{}, pkt_timebase={}/{}",
      stream->avg_frame_rate.num, stream->avg_frame_rate.den, ratio(stream->avg_frame_rate), stream->r_frame_rate.num,
      stream->r_frame_rate.den, ratio(stream->r_frame_rate), pixel_format_name(video_decoder->pix_fmt),
      stream->time_base.num, stream->time_base.den, video_decoder->time_base.num, video_decoder->time_base.den,
      video_decoder->pkt_timebase.num, video_decoder->pkt_timebase.den);
  // A stream at 30000/1001 announces 29. If neither stream nor decoder knows a rate, a requested
  // 25 is announced as 25.
  int fps = whole_fps(stream->avg_frame_rate);
  if (fps == 0) fps = whole_fps(video_decoder->framerate);
  if (fps == 0) fps = config.frame_rate > 0 ? config.frame_rate : 30;
  const QSize delivered(width, height);
  // A direct call on this thread, made before capture_opened is emitted, so the size and rate are
  // stored by the time a waiting start returns. Steps after this can still fail and then report
  // through fail().
  listener->on_capture_opened(delivered, fps);

  // The converter to RGBA, from the format the decoder announces; a decoder that announces none
  // gets its codec's usual camera format.
  AVPixelFormat source_format = hardware ? hw.sw_pix_fmt : video_decoder->pix_fmt;
  // A wrong guess here is put right by the first picture: handle_video_packet rebuilds the
  // converter when the real format differs, as when a hardware transfer yields NV12 for a YUV420P
  // stream.
  if (source_format == AV_PIX_FMT_NONE) {
    if (codec->id == AV_CODEC_ID_MJPEG) {
      source_format = AV_PIX_FMT_YUVJ422P;
      LOGGER_WARN("stream pixel format unknown, fallback to YUVJ422P (codec={})", codec->name);
    } else if (codec->id == AV_CODEC_ID_H264) {
      source_format = AV_PIX_FMT_YUV420P;
      LOGGER_WARN("stream pixel format unknown, fallback to YUV420P (codec=h264)");
    } else {
      LOGGER_ERROR("Unsupported pixel format: NONE (codec_id={})", static_cast<int>(codec->id));
      avcodec_free_context(&video_decoder);
      return fail(video_format_unsupported);
    }
  }
  converter = make_rgba_converter(width, height, source_format);
  converter_format = source_format;
  decoded = av_frame_alloc();
  transferred = av_frame_alloc();
  packet = av_packet_alloc();
  if (!converter || !decoded || !transferred || !packet) return fail(video_device_open_failed);
  // The picture size stays fixed for the run, so the buffer size is worked out once. A size of
  // zero or less ends the open.
  rgba_size = rgba_frame_bytes(width, height);
  if (rgba_size <= 0) return fail(video_device_open_failed);

  // Sound; its failures only leave the run silent.
  if (sound_requested) open_audio();

  // Both signals are queued to the backend in this order, so the format is known there before the
  // open is reported.
  emit worker.capture_format_changed(delivered, fps);
  emit worker.capture_opened();
  return true;
}

// A failure up to the decoder's open leaves audio_index at -1, and read_loop then drops sound
// packets as it does those of other streams.
bool capture_run::open_audio() {
  audio_index = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (audio_index < 0) {
    LOGGER_WARN("audio channel open failed: no audio stream found in capture context");
    return false;
  }
  AVStream *stream = input->streams[audio_index];
  const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) {
    LOGGER_WARN("audio channel open failed: decoder not found, codec_id={}",
                static_cast<int>(stream->codecpar->codec_id));
    audio_index = -1;
    return false;
  }
  audio_decoder = avcodec_alloc_context3(codec);
  if (!audio_decoder) {
    LOGGER_WARN("audio channel open failed: avcodec_alloc_context3 returned null");
    audio_index = -1;
    return false;
  }
  avcodec_parameters_to_context(audio_decoder, stream->codecpar);
  // Tells the decoder the unit of the packet times; handle_audio_packet converts its timestamps
  // with the same value.
  audio_decoder->pkt_timebase = stream->time_base;
  if (avcodec_open2(audio_decoder, codec, nullptr) < 0) {
    LOGGER_WARN("audio channel open failed: avcodec_open2 failed, codec={}", codec->name);
    avcodec_free_context(&audio_decoder);
    audio_index = -1;
    return false;
  }
  const int in_channels = audio_decoder->ch_layout.nb_channels;
  LOGGER_INFO(
      "audio channel opened: codec={}, sample_rate={}, channels={}, sample_fmt={}, stream_time_base={}/{}, "
      "decoder_time_base={}/{}, pkt_timebase={}/{}",
      codec->name, audio_decoder->sample_rate, in_channels, sample_format_name(audio_decoder->sample_fmt),
      stream->time_base.num, stream->time_base.den, audio_decoder->time_base.num, audio_decoder->time_base.den,
      audio_decoder->pkt_timebase.num, audio_decoder->pkt_timebase.den);
  // S16 is the interleaved form, which is also what is delivered. With the defaults, 48 kHz mono
  // S16 passes through, while 44.1 kHz or float samples need the resampler.
  if (audio_decoder->sample_fmt == AV_SAMPLE_FMT_S16 && audio_decoder->sample_rate == audio.sample_rate &&
      in_channels == audio.channels) {
    LOGGER_INFO("audio swr skipped: format already matches target ({}, {}Hz, {}ch)",
                sample_format_name(audio_decoder->sample_fmt), audio.sample_rate, audio.channels);
    audio_passthrough = true;
  } else {
    AVChannelLayout in_layout{};
    // A layout that names its speakers is used as it is. A device that gives just a count gets the
    // default for it, so two channels are read as stereo.
    if (audio_decoder->ch_layout.order == AV_CHANNEL_ORDER_NATIVE && audio_decoder->ch_layout.u.mask != 0) {
      av_channel_layout_copy(&in_layout, &audio_decoder->ch_layout);
    } else {
      av_channel_layout_default(&in_layout, in_channels == 2 ? 2 : 1);
    }
    AVChannelLayout out_layout{};
    av_channel_layout_default(&out_layout, audio.channels == 2 ? 2 : 1);
    if (swr_alloc_set_opts2(&resampler, &out_layout, AV_SAMPLE_FMT_S16, audio.sample_rate, &in_layout,
                            audio_decoder->sample_fmt, audio_decoder->sample_rate, 0, nullptr) < 0 ||
        swr_init(resampler) < 0) {
      // Also resets the pointer to null, which handle_audio_packet tests before it converts.
      swr_free(&resampler);
    }
    // The resampler keeps its own copies of both layouts, so these can be released whether or not
    // it was set up.
    av_channel_layout_uninit(&in_layout);
    av_channel_layout_uninit(&out_layout);
  }
  audio_frame = av_frame_alloc();
  return audio_frame != nullptr;
}

void capture_run::handle_audio_packet() {
  // A packet the decoder refuses is dropped and the run goes on; a damaged block costs a short gap
  // in the sound.
  if (avcodec_send_packet(audio_decoder, packet) < 0) {
    av_packet_unref(packet);
    return;
  }
  av_packet_unref(packet);
  // One packet can hold several frames. The loop ends when the decoder wants more input or reports
  // an error.
  while (avcodec_receive_frame(audio_decoder, audio_frame) == 0) {
    const qint64 timestamp = to_microseconds(best_timestamp(audio_frame), audio_decoder->pkt_timebase);
    audio_frame_s block;
    block.sample_rate = audio.sample_rate;
    block.channels = audio.channels;
    block.timestamp_us = timestamp;
    if (resampler) {
      // Rounded up so that a part of a sample still has room: 1024 samples at 44.1 kHz are 1114.6
      // at 48 kHz, so 1115 are reserved.
      const int64_t out_count =
          av_rescale_rnd(audio_frame->nb_samples, audio.sample_rate, audio_decoder->sample_rate, AV_ROUND_UP);
      if (out_count < 1) {
        av_frame_unref(audio_frame);
        continue;
      }
      // Two bytes a sample: 480 mono samples take 960 bytes. Interleaved output is a single plane,
      // so one pointer is enough for swr_convert.
      QByteArray buffer(static_cast<qsizetype>(out_count * audio.channels * 2), Qt::Uninitialized);
      uint8_t *out = reinterpret_cast<uint8_t *>(buffer.data());
      const int n = swr_convert(resampler, &out, static_cast<int>(out_count),
                                const_cast<const uint8_t **>(audio_frame->extended_data), audio_frame->nb_samples);
      if (n > 0) {
        // The resampler holds some samples back for its filter, so n can be below the reserved
        // count, and the unfilled tail must not be delivered as sound.
        buffer.truncate(static_cast<qsizetype>(n) * audio.channels * 2);
        block.samples = n;
        block.data = std::move(buffer);
        listener->on_audio_frame(std::move(block));
      }
    } else if (audio_passthrough || (audio_decoder->sample_fmt == AV_SAMPLE_FMT_S16 &&
                                     audio_frame->ch_layout.nb_channels == audio.channels)) {
      // Interleaved 16-bit samples in the delivered channel count: the plane holds the block.
      // Without a resampler any other layout is dropped rather than mislabelled.
      block.samples = audio_frame->nb_samples;
      // Copied because the decoder's buffer is given back right after the block is delivered.
      block.data = QByteArray(reinterpret_cast<const char *>(audio_frame->data[0]),
                              static_cast<qsizetype>(audio.channels) * audio_frame->nb_samples * 2);
      listener->on_audio_frame(std::move(block));
    }
    av_frame_unref(audio_frame);
  }
}

void capture_run::handle_video_packet() {
  // Read first, since releasing the packet resets its size. Each picture decoded from this packet
  // carries this value.
  const int encoded_size = packet->size;
  int ret = avcodec_send_packet(video_decoder, packet);
  if (ret < 0) {
    LOGGER_ERROR("avcodec_send_packet failed: ret={}, error={}, codec={}", ret, av_error_text(ret),
                 video_decoder->codec->name);
    av_packet_unref(packet);
    return;
  }
  av_packet_unref(packet);
  for (;;) {
    ret = avcodec_receive_frame(video_decoder, decoded);
    // The decoder has given all it can for this packet and waits for the next, which is the usual
    // way out of the loop.
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return;
    if (ret < 0) {
      LOGGER_ERROR("avcodec_receive_frame failed: ret={}, error={}, codec={}", ret, av_error_text(ret),
                   video_decoder->codec->name);
      return;
    }
    AVFrame *source = decoded;
    // A hardware frame lies in graphics memory, where the converter cannot read it, so it is
    // copied to main memory first. A failed copy costs this one picture.
    if (hw.hw_pix_fmt != AV_PIX_FMT_NONE && decoded->format == hw.hw_pix_fmt) {
      if (av_hwframe_transfer_data(transferred, decoded, 0) < 0) {
        av_frame_unref(decoded);
        continue;
      }
      // The transfer copies pixels only. Without this step the timestamp read from source further
      // down would be missing.
      av_frame_copy_props(transferred, decoded);
      source = transferred;
    }
    // Skipped once a picture has been converted or the converter has been rebuilt.
    if (!format_checked && source->format != AV_PIX_FMT_NONE && source->format != converter_format) {
      format_checked = true;
      sws_freeContext(converter);
      converter_format = static_cast<AVPixelFormat>(source->format);
      converter = make_rgba_converter(width, height, converter_format);
      if (converter) {
        LOGGER_INFO("sws context recreated for actual pixel format {}", pixel_format_name(source->format));
      } else {
        LOGGER_ERROR("Failed to recreate sws context for pixel format {}", pixel_format_name(source->format));
      }
    }
    if (!converter) {
      // Without a converter no picture can be delivered; they are dropped until the run ends.
      av_frame_unref(decoded);
      av_frame_unref(transferred);
      continue;
    }
    // A new buffer for each picture, because it is moved into the frame and on to the listener. It
    // is left unfilled since the conversion writes it.
    QByteArray buffer(rgba_size, Qt::Uninitialized);
    const int rows = convert_to_rgba(converter, source, width, height, reinterpret_cast<uint8_t *>(buffer.data()));
    if (rows < 1) {
      LOGGER_ERROR("sws_scale failed: input_format={}, input_format_name={}, width={}, height={}, codec={}",
                   source->format, pixel_format_name(source->format), width, height, video_decoder->codec->name);
    } else {
      format_checked = true;
      video_frame_s frame;
      frame.width = width;
      frame.height = height;
      // Four bytes a pixel with no padding: a width of 1280 gives 5120.
      frame.stride = width * 4;
      frame.format = pixel_format_rgba;
      frame.data = std::move(buffer);
      frame.encoded_size = encoded_size;
      // source is either the decoded frame or its copy in main memory, and both carry the
      // timestamp in the stream's time base.
      frame.timestamp_us = to_microseconds(best_timestamp(source), input->streams[video_index]->time_base);
      listener->on_video_frame(std::move(frame));
    }
    av_frame_unref(decoded);
    av_frame_unref(transferred);
  }
}

void capture_run::read_loop() {
  QElapsedTimer since_check;
  since_check.start();
  while (!worker.stop_requested()) {
    int ret = 0;
    // Asked at most every 200 ms so that a check does not come with each packet. Without the
    // function, the end of the device shows only as a read error.
    if (connected && since_check.elapsed() >= 200) {
      since_check.restart();
      // An unplugged device fails the read as its driver does.
      if (!connected()) ret = AVERROR(EIO);
    }
    if (ret == 0) ret = av_read_frame(input, packet);
    // No packet is ready yet. The short sleep keeps the loop from spinning; when a stop was
    // requested, the error falls through to the return below.
    if (ret == AVERROR(EAGAIN) && !worker.stop_requested()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (ret < 0) {
      // A stop interrupts the read and makes it fail on purpose, so that case is not logged. No
      // capture_failed is emitted either: the run simply ends, and the owner reports an abort if
      // it had not asked for one.
      if (!worker.stop_requested()) LOGGER_WARN("av_read_frame error: ret={}, err={}", ret, av_error_text(ret));
      return;
    }
    // Whichever branch is taken releases the packet, which has to be empty again before the next
    // read.
    if (packet->stream_index == audio_index && audio_decoder) {
      handle_audio_packet();
    } else if (packet->stream_index != video_index) {
      av_packet_unref(packet);
    } else {
      handle_video_packet();
    }
  }
}

ffmpeg_capture_worker::ffmpeg_capture_worker(capture_event_listener_i *listener,
                                             std::shared_ptr<capture_input_seam_i> seam)
    : listener_(listener), seam_(std::move(seam)) {}

// Occupies the worker's thread until the run is over, so a run queued meanwhile starts afterwards,
// and a stop has to come through the flag rather than a queued call.
void ffmpeg_capture_worker::run_capture(platform::camera_device_info_s device, core::av::cap_config_s config,
                                        core::av::audio_cap_config_s audio_cfg) {
  {
    // The inner block destroys the run, and with it closes the camera, before finished is emitted:
    // whoever waits for that signal may open the same camera at once.
    capture_run run(*this, listener_, std::move(device), config, std::move(audio_cfg));
    if (run.open()) run.read_loop();
  }
  emit finished();
}

}  // namespace core::av
