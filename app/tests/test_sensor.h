#pragma once
// One simulated sensor (build/bin/sensor-sim) on its own pseudo-terminal, mapped to COM200
// through FLASHWRIGHT_PORTS, with its log, state and received image in a temporary folder.
// Needs a Qt application object (QProcess).
// Sent() is every byte the sensor sent, for a sensor started with "--log-tx".
// SensorLine: several of them on COM200, COM201, ... (the environment's port map names them all).
// SensorPortIsFree tells whether this process still holds the port.

#include "comm/serial_port.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace flashwright::testing {

inline const QString SimPath = QStringLiteral(FW_BINARY_DIR "/bin/sensor-sim");

// The whole content of a file, empty when it cannot be read.
inline QByteArray ReadFileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The bytes of one escaped line of the simulator's log ("\\" and "\xNN").
inline QByteArray UnescapeLogLine(const QByteArray &s)
{
    QByteArray out;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
            out += char(s.mid(i + 2, 2).toInt(nullptr, 16));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

class Sensor {
public:
    explicit Sensor(const QStringList &options)
    {
        link = dir.filePath(QStringLiteral("ttySIM"));
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.start(SimPath, QStringList{"--link", link, "--log", dir.filePath("sim.log"), "--state",
                                        dir.filePath("sim.state"), "--image-out", dir.filePath("image.bin"),
                                        "--c-interval-ms", "100"} +
                                options);
        if (!proc.waitForStarted(5000))
            return;
        while (!output.contains("READY") && proc.waitForReadyRead(5000))
            output += proc.readAll();
        qputenv("FLASHWRIGHT_PORTS", ("200=" + link).toUtf8());
    }
    ~Sensor() { Stop(); }
    bool Ready() const { return output.contains("READY"); }
    // Ends the simulator so that it writes its state and the received image.
    void Stop()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.terminate();
            proc.waitForFinished(5000);
        }
    }
    QStringList Log() const { return ReadLines(dir.filePath("sim.log")); }
    // Only the received command lines, without the "RX " in front.
    QStringList Received() const
    {
        QStringList rx;
        for (const QString &l : Log())
            if (l.startsWith(QLatin1String("RX ")))
                rx << l.mid(3);
        return rx;
    }
    QString State(const QString &key) const
    {
        for (const QString &l : ReadLines(dir.filePath("sim.state")))
            if (l.startsWith(key + QLatin1Char('=')))
                return l.mid(key.size() + 1);
        return QString();
    }
    // Everything the sensor sent, in order.
    QByteArray Sent() const
    {
        QByteArray all;
        for (const QByteArray &l : ReadFileBytes(dir.filePath("sim.log")).split('\n'))
            if (l.startsWith("TX ") && !l.startsWith("TX LOST"))
                all += UnescapeLogLine(l.mid(3));
        return all;
    }
    QByteArray Image() const { return ReadFileBytes(dir.filePath("image.bin")); }
    QTemporaryDir dir;
    QString link;

private:
    static QStringList ReadLines(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QProcess proc;
    QByteArray output;
};

// Simulated sensors on COM200, COM201, ... in the order they were added; the port map is taken
// from the environment again when the line goes.
class SensorLine {
public:
    SensorLine() = default;
    SensorLine(const SensorLine &) = delete;
    SensorLine &operator=(const SensorLine &) = delete;
    ~SensorLine() { qunsetenv("FLASHWRIGHT_PORTS"); }
    Sensor &Add(const QStringList &options)
    {
        sensors.push_back(std::make_unique<Sensor>(options));
        QStringList map;
        for (std::size_t i = 0; i < sensors.size(); ++i)
            map << QStringLiteral("%1=%2").arg(200 + int(i)).arg(sensors[i]->link);
        qputenv("FLASHWRIGHT_PORTS", map.join(QLatin1Char(';')).toUtf8());
        return *sensors.back();
    }
    std::vector<std::unique_ptr<Sensor>> sensors;
};

// COM200 (the sensor's port) can be taken: nothing in this process holds it.
inline bool SensorPortIsFree()
{
    kiv::TCommPort probe(200);
    probe.Timing.OpenAttempts = 0;
    try {
        probe.SetActive(true);
    } catch (const std::exception &) {
        return false;
    }
    const bool open = probe.Active();
    probe.SetActive(false);
    return open;
}

} // namespace flashwright::testing
