// The text view under load: appending device text in 4 KiB chunks (the time per byte must not
// grow with the amount appended: the front cut may not rebuild the whole index on every
// append), and painting a full screen of 200 columns by 60 rows.
//
// Run: build/bin/text_view_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "comm/comm_device.h"
#include "comm/connections.h"
#include "comm/text_view_model.h"
#include "comm/ui/comm_terminal.h"
#include "comm/ui/text_view.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace kiv;

namespace {

constexpr int ChunkChars = 4096;
constexpr std::int64_t MiB = 1024 * 1024;

// 4 KiB of what the sensor sends: answers, prompts, a menu, now and then a long line.
QByteArray DeviceChunk(int seed)
{
    static const char *pieces[] = {
        "25120001\r\nCLIENT>", "ERROR unknown command\r\nCLIENT>",
        "\r\nGecko Bootloader v1.9.2\r\n1. upload gbl\r\n2. run\r\n3. ebl info\r\nBL > ",
        "\r\nSerial upload complete\r\n",
        "ZR315 sensor temperature 21.5 humidity 40.1 battery 3.02 V rssi -71 dBm lqi 255 "
        "channel 11 pan 0x1A2B node 0x0042 uptime 123456 s\r\n"};
    QByteArray chunk;
    int i = seed;
    while (chunk.size() < ChunkChars)
        chunk += pieces[(i++ * 7) % 5];
    chunk.resize(ChunkChars);
    return chunk;
}

// The model alone, with the terminal's limit of 65536 characters and with no limit.
void BM_ModelAppend(benchmark::State &state)
{
    const std::int64_t total = state.range(0) * MiB;
    const int maxLength = int(state.range(1));
    QList<QString> chunks;
    for (int i = 0; i < 16; ++i)
        chunks << QString::fromLatin1(DeviceChunk(i));
    for (auto _ : state) {
        TTextViewModel model;
        model.SetMaxLength(maxLength);
        for (std::int64_t done = 0, i = 0; done < total; done += ChunkChars, ++i)
            model.AddText(chunks[int(i % 16)]);
        benchmark::DoNotOptimize(model.Text().size());
    }
    state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_ModelAppend)
    ->ArgNames({"MiB", "MaxLength"})
    ->Args({25, 65536})
    ->Args({50, 65536})
    ->Args({100, 65536})
    ->Args({25, TTextViewModel::DefaultMaxLength})
    ->Args({50, TTextViewModel::DefaultMaxLength})
    ->Args({100, TTextViewModel::DefaultMaxLength})
    ->Unit(benchmark::kMillisecond);

// A channel that only receives.
class TBenchChannel : public TCOMM_DEVICE {
public:
    TBenchChannel() { AfterConstruction(); }
    ~TBenchChannel() override { PrepareDestroy(); }
    bool GetActive() const override { return true; }
    bool InternalClose() override { return true; }
    bool InternalOpen(bool) override { return true; }
    QString GetChannelName() const override { return QStringLiteral("BENCH"); }
    int GetCommClassID() const override { return 97; }
};

// The whole receive path into a shown terminal window: channel, display filter, view.
void BM_TerminalReceive(benchmark::State &state)
{
    const std::int64_t total = state.range(0) * MiB;
    QList<QByteArray> chunks;
    for (int i = 0; i < 16; ++i)
        chunks << DeviceChunk(i);
    for (auto _ : state) {
        TBenchChannel channel;
        channel.TerminalIsActive = true;
        channel.FailParser = true; // the receive buffer is not what is measured
        TCommTerminal terminal;
        terminal.resize(800, 600);
        terminal.show();
        channel.SetTerminal(&terminal);
        for (std::int64_t done = 0, i = 0; done < total; done += ChunkChars, ++i)
            channel.Process(chunks[int(i % 16)]);
        benchmark::DoNotOptimize(terminal.Text().size());
    }
    state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_TerminalReceive)->ArgNames({"MiB"})->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

// One paint of a full screen of 200 columns by 60 rows into an image.
// range(0): 1 with text, 0 without (the background alone); range(1): the image format;
// range(2): 1 for a cold paint (no row rasterised before), 0 for a repaint.
template <typename View> void PaintFullScreen(benchmark::State &state)
{
    View view;
    view.show();
    const bool withText = state.range(0) != 0;
    const auto format = static_cast<QImage::Format>(state.range(1));
    const bool cold = state.range(2) != 0;
    QString line;
    for (int i = 0; i < 200; ++i)
        line += QChar('!' + i % 90);
    QString text;
    for (int i = 0; i < 300; ++i)
        text += (i % 7 == 0 ? QStringLiteral("// comment ") + line.left(189) : line) + QStringLiteral("\r\n");
    view.SetScrollToEnd(true);
    view.AddText(withText ? text : QString());
    view.resize(10, 10); // measure once
    const QMargins frame = view.contentsMargins();
    const QSize client(200 * view.CharWidth(), 60 * view.CharHeight());
    view.resize(client.width() + frame.left() + frame.right(),
                client.height() + frame.top() + frame.bottom());
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(client.width() + frame.left() + frame.right(),
                client.height() + frame.top() + frame.bottom());
    QApplication::processEvents();
    if (view.ClientWidthInChars() != 200 || view.ClientHeightInChars() != 60) {
        state.SkipWithError("the client area is not 200 x 60 characters");
        return;
    }
    QImage image(view.viewport()->size(), format);
    for (auto _ : state) {
        if (cold)
            view.ClearRowCache();
        view.viewport()->render(&image);
        benchmark::ClobberMemory();
    }
    state.counters["cols"] = view.ClientWidthInChars();
    state.counters["rows"] = view.ClientHeightInChars();
    state.counters["px"] = image.width() * image.height();
}
void BM_PaintFullScreen_TextView(benchmark::State &state) { PaintFullScreen<TWA_TextView>(state); }
void BM_PaintFullScreen_Terminal(benchmark::State &state) { PaintFullScreen<TCommTerminal>(state); }
// The window's backing store is RGB32 on X11 and ARGB32 premultiplied elsewhere.
BENCHMARK(BM_PaintFullScreen_TextView)
    ->ArgNames({"text", "format", "cold"})
    ->Args({1, QImage::Format_RGB32, 0})
    ->Args({1, QImage::Format_ARGB32_Premultiplied, 0})
    ->Args({1, QImage::Format_RGB32, 1})
    ->Args({0, QImage::Format_RGB32, 0})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintFullScreen_Terminal)
    ->ArgNames({"text", "format", "cold"})
    ->Args({1, QImage::Format_RGB32, 0})
    ->Args({1, QImage::Format_ARGB32_Premultiplied, 0})
    ->Args({1, QImage::Format_RGB32, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    _InitConnections();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    _DoneConnections();
    return 0;
}
