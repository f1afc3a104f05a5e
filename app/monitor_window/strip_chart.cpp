/*
 * Draws the chosen readings as strips stacked over one time axis, with a cursor readout and a view
 * that can be paused, dragged and zoomed. Refresh decides whether the picture has changed; if so
 * it marks the scene stale and asks Qt for a paint. The paint, or a query through CurrentScene,
 * then rebuilds the scene: reduced curves, ticks and pixel areas. Painting and hit testing read
 * that cached scene, so moving the cursor repaints without reducing the samples again. Changes to
 * the paused view go through ChangeView, which also tells the owner when pausing begins or ends.
 */
#include "app/monitor_window/strip_chart.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "app/monitor_window/reading_look.h"

namespace molvex::monitor {
namespace {

constexpr int kTopMargin = 4;
constexpr int kRightMargin = 6; // besides half the widest time label
constexpr int kStripGap = 6;
constexpr int kTickLength = 4;
constexpr int kAxisPadding = 6; // between a value label and its tick
// Applied as a power of the wheel notches, so one up and one down cancel out: 0.8 x 1.25 = 1.
constexpr double kWheelZoomPerNotch = 0.8;
constexpr const char* kMissingMark = "\u2013";
const QColor kFrameColour(0xa0, 0xa0, 0xa0);
const QColor kGridColour(0xe6, 0xe6, 0xe6);
const QColor kTextColour(0x30, 0x30, 0x30);
const QColor kNoteColour(0x80, 0x80, 0x80);
const QColor kCursorColour(0x40, 0x40, 0x40);

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

QColor ColourOf(Reading reading)
{
    return QColor(QString::fromUtf8(LookOf(reading).colour));
}

QString TitleOf(Reading reading)
{
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(InfoOf(reading).name),
                                         QString::fromUtf8(LookOf(reading).unit));
}

} // namespace

StripChart::StripChart(const std::vector<SessionSample>& samples, QWidget* parent) : QWidget(parent), samples_(samples)
{
    // Without tracking, Qt reports moves only while a button is held, and the cursor readout needs
    // them all the time.
    setMouseTracking(true);
    // Key events reach this widget only with focus, so a click on the plot is what makes the space
    // bar toggle the pause here.
    setFocusPolicy(Qt::ClickFocus);
    // Qt no longer clears the background before a paint, so paintEvent must fill the whole widget
    // itself or old pixels stay visible.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(420, 280);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    for (const ReadingInfo& info : kReadings) {
        readings_.push_back(info.reading);
    }
}

// The order given here is the order of the strips from top to bottom.
void StripChart::SetReadings(const std::vector<Reading>& readings)
{
    readings_ = readings;
    Refresh();
}

void StripChart::SetSpanMinutes(int minutes)
{
    spanMinutes_ = std::max(minutes, 1);
    Refresh();
}

// Back to a live view, with the record of which readings ever had a value built anew. Refresh
// rescans the samples from index 0, so old samples must be gone from the vector before this call
// or they count again. The callback comes last, when the new state is in place, and only if the
// plot was paused.
void StripChart::Reset()
{
    const bool wasPaused = view_.Paused();
    view_.Follow();
    scanned_ = 0;
    everGiven_ = {};
    dragX_.reset();
    sceneStale_ = true;
    Refresh();
    if (wasPaused && onPauseChanged) {
        onPauseChanged();
    }
}

double StripChart::NewestS() const
{
    return samples_.empty() ? 0.0 : samples_.back().elapsedMs / 1000.0;
}

TimeRange StripChart::View() const
{
    return view_.Range(NewestS(), SpanS());
}

// Gathers what the picture depends on, so that Refresh can tell by one comparison whether a
// repaint is due. Anything new that affects the drawing must go in here or set sceneStale_ itself,
// or the plot keeps its old picture.
StripChart::Shown StripChart::WhatIsShown() const
{
    Shown shown;
    shown.view = View();
    const std::span<const SessionSample> within = SamplesWithin(samples_, shown.view.from, shown.view.to);
    // The span points into samples_, so the pointer difference is the index of its first sample.
    shown.firstSample = static_cast<std::size_t>(within.data() - samples_.data());
    shown.endSample = shown.firstSample + within.size();
    // The first sample past the right edge matters although it is outside the view: the curve's
    // line to it runs up to that edge. Later ones change nothing, so a paused plot is not redrawn
    // for each of them.
    shown.sampleAfter = shown.endSample < samples_.size();
    shown.size = size();
    shown.readings = readings_;
    shown.everGiven = everGiven_;
    shown.paused = view_.Paused();
    return shown;
}

// Cheap enough to call often: it scans only samples added since the last call, and stops early
// when nothing visible has changed. It does not build the scene; several calls between two paints
// cost one rebuild.
void StripChart::Refresh()
{
    // The vector may have become shorter than the count of scanned samples; the count is cut back
    // so that samples added later are still scanned.
    scanned_ = std::min(scanned_, samples_.size());
    for (; scanned_ < samples_.size(); ++scanned_) {
        for (std::size_t i = 0; i < kReadings.size(); ++i) {
            everGiven_[i] = everGiven_[i] || samples_[scanned_].cycle.given[i];
        }
    }
    Shown now = WhatIsShown();
    if (now == shown_ && !sceneStale_) {
        return;
    }
    shown_ = std::move(now);
    sceneStale_ = true;
    update();
}

// Lays out the whole picture in an order forced by a circle: the plot's width depends on the value
// labels, these on the curves' ranges, and the curves on the width. It reduces at the previous
// width first, measures the labels, then reduces again if the width came out different.
void StripChart::BuildScene()
{
    Scene scene;
    scene.view = View();
    const QFontMetrics metrics = fontMetrics();
    const int line = metrics.height();
    // Room for a tick and two lines of text, the time labels and the caption. With a line height
    // of 16 this is 2 x 16 + 4 + 4 = 40 pixels.
    const int timeAxisHeight = 2 * line + kTickLength + 4;
    const int count = static_cast<int>(readings_.size());
    const std::span<const SessionSample> within = SamplesWithin(samples_, scene.view.from, scene.view.to);

    // One pass over the samples for every strip, at the width the plot had last: the
    // widest value label sets where the plot begins, and it seldom moves.
    const int stripsHeight = height() - kTopMargin - timeAxisHeight;
    // Rounded down, so a few pixels may stay free above the time axis. At height 280 and line
    // height 16, four strips share 280 - 4 - 40 = 236 pixels: (236 - 18) / 4 gives 54 each, with 2
    // left over.
    const int stripHeight = count > 0 ? (stripsHeight - kStripGap * (count - 1)) / count : 0;
    const auto plotWidthFor = [&](int plotLeft, int plotRight) { return std::max(plotRight - plotLeft, 1); };
    std::vector<ReducedCurve> curves;
    // Zero matches no real width, as plotWidthFor gives at least 1, so the first call does the
    // reduction.
    int reducedWidth = 0;
    const auto reduce = [&](int plotWidth) {
        if (plotWidth != reducedWidth) {
            curves = ReduceToColumns(within, readings_, scene.view, plotWidth);
            const auto first = static_cast<std::size_t>(within.data() - samples_.data());
            // Needs the samples beyond the span as well, hence the full vector with the span's
            // bounds as indexes.
            AddEdgeCrossings(samples_, first, first + within.size(), readings_, scene.view, curves);
            reducedWidth = plotWidth;
        }
    };
    // Reads the previous scene, which is why scene_ is replaced only at the end. With no right
    // edge from an earlier scene, the widget's width stands in.
    reduce(plotWidthFor(scene_.plotLeft, scene_.plotRight > 0 ? scene_.plotRight : width()));
    int labelWidth = 0;
    for (std::size_t s = 0; s < readings_.size(); ++s) {
        const Reading reading = readings_[s];
        Strip strip{reading, {}, {}, {}, {}, {}};
        const QString name = QString::fromUtf8(InfoOf(reading).name);
        if (curves[s].Drawn()) {
            strip.range = PaddedRange(curves[s].low, curves[s].high);
            // At most one tick per two lines of text, but two at least: a strip 54 pixels high
            // with 16-pixel lines gives 54 / 32 = 1, raised to 2.
            strip.ticks = NiceTicks(strip.range.low, strip.range.high, std::max(2, stripHeight / (2 * line)));
            for (const double value : strip.ticks.values) {
                labelWidth = std::max(labelWidth, metrics.horizontalAdvance(Q(TickText(value, strip.ticks.decimals))));
            }
        } else {
            // A note that is not empty marks a strip without a curve; its range and ticks stay
            // unset, and the painting code checks the note before using them.
            strip.note = everGiven_[static_cast<std::size_t>(reading)]
                             ? QStringLiteral("no %1 value in this stretch of time").arg(name)
                             : QStringLiteral("no %1 value yet").arg(name);
        }
        scene.strips.push_back(std::move(strip));
    }
    // The width of four digits is the minimum, so that switching between short labels does not
    // shift the plot.
    scene.plotLeft =
        std::max(labelWidth, metrics.horizontalAdvance(QStringLiteral("0000"))) + kAxisPadding + kTickLength;
    // The time labels: room on the right for half the widest one.
    const int plotGuess = std::max(width() - scene.plotLeft - kRightMargin, 1);
    // A guess at the widest label, made before the ticks exist: the view's end rounded up plus two
    // digits for decimals, so 59.3 is measured as "6000". The gap of two line heights keeps
    // neighbouring labels apart.
    const int timeLabel = metrics.horizontalAdvance(QString::number(std::ceil(scene.view.to)) + QStringLiteral("00"));
    scene.timeTicks = NiceTicks(scene.view.from, scene.view.to, std::max(2, plotGuess / (timeLabel + 2 * line)));
    int widestTime = 0;
    for (const double t : scene.timeTicks.values) {
        widestTime = std::max(widestTime, metrics.horizontalAdvance(Q(TickText(t, scene.timeTicks.decimals))));
    }
    // A label is centred on its tick, so half of the widest one may stand out to the right of the
    // plot.
    scene.plotRight = width() - kRightMargin - widestTime / 2;
    const int plotWidth = plotWidthFor(scene.plotLeft, scene.plotRight);
    // Does nothing if the width is the one already reduced for. Otherwise the columns are made
    // anew, while the ranges and ticks found above are kept.
    reduce(plotWidth);

    int top = kTopMargin;
    for (std::size_t s = 0; s < scene.strips.size(); ++s) {
        Strip& strip = scene.strips[s];
        strip.area = QRect(scene.plotLeft, top, plotWidth, std::max(stripHeight, 1));
        if (strip.note.isEmpty()) {
            strip.curve = std::move(curves[s]);
        }
        top += stripHeight + kStripGap;
    }
    scene.timeAxis = QRect(scene.plotLeft, height() - timeAxisHeight, plotWidth, timeAxisHeight);
    scene_ = std::move(scene);
    sceneStale_ = false;
}

// The pointer leads into scene_ and is void after the next BuildScene. Null when the reading has
// no strip.
const StripChart::Strip* StripChart::StripOf(Reading reading) const
{
    const auto found = std::find_if(scene_.strips.begin(), scene_.strips.end(),
                                    [reading](const Strip& s) { return s.reading == reading; });
    return found != scene_.strips.end() ? &*found : nullptr;
}

// Time at the left edge of pixel column x, not limited to the view. With the plot 500 pixels wide
// from x = 60 and a view of 0 to 50 s, x = 310 gives 250 x 50 / 500 = 25 s.
double StripChart::TimeAt(int x) const
{
    const int plotWidth = std::max(scene_.plotRight - scene_.plotLeft, 1);
    return scene_.view.from + (x - scene_.plotLeft) * scene_.view.Width() / plotWidth;
}

// The pixel column of a time, held within the plot. The end of the view would fall one column too
// far: share 1.0 of 500 columns is 500, clamped to 499.
int StripChart::XOf(double t) const
{
    const int plotWidth = std::max(scene_.plotRight - scene_.plotLeft, 1);
    const double share = scene_.view.Width() > 0.0 ? (t - scene_.view.from) / scene_.view.Width() : 0.0;
    return scene_.plotLeft + std::clamp(static_cast<int>(std::floor(share * plotWidth)), 0, plotWidth - 1);
}

// Binary search, so the samples must be in ascending order of time. It looks at the whole session,
// so the result can lie outside the view. On a tie the earlier sample wins: 1.5 s between samples
// at 1 s and 2 s gives the one at 1 s. Null only when there are no samples.
const SessionSample* StripChart::SampleNear(double t) const
{
    if (samples_.empty()) {
        return nullptr;
    }
    const auto after = std::lower_bound(samples_.begin(), samples_.end(), t,
                                        [](const SessionSample& s, double at) { return s.elapsedMs / 1000.0 < at; });
    if (after == samples_.begin()) {
        return &*after;
    }
    if (after == samples_.end()) {
        return &samples_.back();
    }
    const auto before = std::prev(after);
    return t - before->elapsedMs / 1000.0 <= after->elapsedMs / 1000.0 - t ? &*before : &*after;
}

const StripChart::Scene& StripChart::CurrentScene() const
{
    // What a paint would draw now: the answers to a caller agree with the picture.
    auto& self = const_cast<StripChart&>(*this);
    // Refresh has to come first, since it is what notices new samples and marks the scene stale.
    // It may also request a paint, so even these const queries can cause one.
    self.Refresh();
    if (sceneStale_) {
        self.BuildScene();
    }
    return scene_;
}

QRect StripChart::StripArea(Reading reading) const
{
    // Called for its effect: it brings scene_ up to date before StripOf looks into it.
    CurrentScene();
    const Strip* strip = StripOf(reading);
    return strip != nullptr ? strip->area : QRect();
}

QRect StripChart::TimeAxisArea() const
{
    return CurrentScene().timeAxis;
}

QString StripChart::StripNote(Reading reading) const
{
    CurrentScene();
    const Strip* strip = StripOf(reading);
    return strip != nullptr ? strip->note : QString();
}

AxisTicks StripChart::ValueTicks(Reading reading) const
{
    CurrentScene();
    const Strip* strip = StripOf(reading);
    return strip != nullptr ? strip->ticks : AxisTicks{};
}

AxisTicks StripChart::TimeTicks() const
{
    return CurrentScene().timeTicks;
}

ReducedCurve StripChart::Curve(Reading reading) const
{
    CurrentScene();
    const Strip* strip = StripOf(reading);
    return strip != nullptr ? strip->curve : ReducedCurve{};
}

QStringList StripChart::CursorReadout() const
{
    CurrentScene();
    return Readout();
}

// Works on the scene as it stands. PaintCursor uses this rather than CursorReadout, whose Refresh
// could request another paint from within a paint. The first line is the time, and line s + 1
// belongs to strip s; PaintCursor relies on that order.
QStringList StripChart::Readout() const
{
    QStringList lines;
    if (!cursorX_ || scene_.strips.empty()) {
        return lines;
    }
    const SessionSample* sample = SampleNear(TimeAt(*cursorX_));
    if (sample == nullptr) {
        return lines;
    }
    // Milliseconds shown in full as seconds: 12345 ms reads 12.345 s.
    lines << Q(FixedText(sample->elapsedMs / 1000.0, 3)) + QStringLiteral(" s");
    for (const Strip& strip : scene_.strips) {
        const auto i = static_cast<std::size_t>(strip.reading);
        const QString name = QString::fromUtf8(InfoOf(strip.reading).name);
        lines << (sample->cycle.given[i]
                      ? QStringLiteral("%1 %2 %3")
                            .arg(name, Q(FixedText(sample->cycle.values[i], sample->cycle.decimals[i])),
                                 QString::fromUtf8(LookOf(strip.reading).unit))
                      : QStringLiteral("%1 %2").arg(name, QString::fromUtf8(kMissingMark)));
    }
    return lines;
}

void StripChart::Pause()
{
    ChangeView([this] { view_.Pause(NewestS(), SpanS()); });
}

void StripChart::Follow()
{
    ChangeView([this] { view_.Follow(); });
}

void StripChart::TogglePause()
{
    if (view_.Paused()) {
        Follow();
    } else {
        Pause();
    }
}

// The one route for pausing, following, panning and zooming. Marking the scene stale makes Refresh
// request a paint even if it finds no difference. The callback runs after that, so its handler
// sees the new state, and it stays silent for a change that leaves the pause state alone.
void StripChart::ChangeView(const std::function<void()>& change)
{
    const bool wasPaused = view_.Paused();
    change();
    sceneStale_ = true;
    Refresh();
    if (wasPaused != view_.Paused() && onPauseChanged) {
        onPauseChanged();
    }
}

void StripChart::resizeEvent(QResizeEvent* event)
{
    // Qt paints after a resize without going through Refresh, so the flag is what makes that paint
    // lay out the strips for the new size.
    sceneStale_ = true;
    QWidget::resizeEvent(event);
}

void StripChart::paintEvent(QPaintEvent*)
{
    ++paints_;
    // A paint caused by the cursor or by the window being uncovered finds the scene still valid
    // and reuses it.
    if (sceneStale_) {
        BuildScene();
    }
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const QFontMetrics metrics = fontMetrics();
    for (const Strip& strip : scene_.strips) {
        PaintStrip(painter, strip);
    }

    // The shared time axis.
    painter.setPen(kTextColour);
    const QRect& axis = scene_.timeAxis;
    for (const double t : scene_.timeTicks.values) {
        const int x = XOf(t);
        painter.drawLine(x, axis.top(), x, axis.top() + kTickLength);
        const QString text = Q(TickText(t, scene_.timeTicks.decimals));
        const int w = metrics.horizontalAdvance(text);
        // Centred on the tick, then pushed back inside the widget if it would be cut off at either
        // side.
        const int left = std::clamp(x - w / 2, 0, std::max(width() - w, 0));
        painter.drawText(QRect(left, axis.top() + kTickLength + 1, w, metrics.height()), Qt::AlignCenter, text);
    }
    painter.drawText(QRect(axis.left(), axis.top() + kTickLength + 1 + metrics.height(), axis.width(),
                           metrics.height()),
                     Qt::AlignCenter, view_.Paused() ? QStringLiteral("time (s), paused") : QStringLiteral("time (s)"));
    PaintCursor(painter);
}

void StripChart::PaintStrip(QPainter& painter, const Strip& strip) const
{
    const QRect& area = strip.area;
    const QFontMetrics metrics = fontMetrics();
    const QColor colour = ColourOf(strip.reading);

    // Grid and value labels.
    const double valueSpan = strip.range.high - strip.range.low;
    // Maps the range's low to the bottom row and its high to the top row. In a strip 101 pixels
    // high with a range of 0 to 10, the value 5 lies 50 rows above the bottom. Only for strips
    // without a note: the others have a range of zero width.
    const auto yOf = [&](double v) {
        return area.bottom() - static_cast<int>(std::lround((v - strip.range.low) / valueSpan * (area.height() - 1)));
    };
    painter.setPen(kGridColour);
    for (const double t : scene_.timeTicks.values) {
        const int x = XOf(t);
        painter.drawLine(x, area.top(), x, area.bottom());
    }
    if (strip.note.isEmpty()) {
        for (const double v : strip.ticks.values) {
            const int y = yOf(v);
            painter.setPen(kGridColour);
            painter.drawLine(area.left(), y, area.right(), y);
            painter.setPen(colour);
            painter.drawLine(area.left() - kTickLength, y, area.left(), y);
            const QString text = Q(TickText(v, strip.ticks.decimals));
            const int top = std::clamp(y - metrics.height() / 2, 0, std::max(height() - metrics.height(), 0));
            painter.drawText(QRect(0, top, area.left() - kTickLength - 2, metrics.height()),
                             Qt::AlignRight | Qt::AlignVCenter, text);
        }
    }
    painter.setPen(kFrameColour);
    // QPainter outlines a rectangle one pixel wider and higher than its size, so it is shrunk to
    // keep the frame inside the area.
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    painter.fillRect(QRect(area.left(), area.top(), 2, area.height()), colour);

    if (!strip.note.isEmpty()) {
        painter.setPen(kNoteColour);
        painter.drawText(area, Qt::AlignCenter, strip.note);
    } else {
        // Each column as its vertical extent, joined to the previous one where no reading
        // was missing between them; a lone value between gaps as a dot. The extents are
        // solid one-pixel spans (a dense curve is mostly these, and spans are cheap); only
        // the joins are smoothed.
        // The lines to the samples just outside the view run on to its edges.
        std::vector<QLineF> joins;
        std::vector<QRect> spans;
        const ReducedCurve& curve = strip.curve;
        const std::vector<PixelColumn>& columns = curve.columns;
        joins.reserve(columns.size() + 2);
        spans.reserve(columns.size());
        const double leftEdge = area.left();
        const double rightEdge = area.left() + area.width();
        // The view lies between two neighbouring samples, as after zooming far in: no column has a
        // value, but the line joining the samples crosses the whole strip.
        if (columns.empty() && curve.enters && curve.leaves) {
            // The halves put the smoothed line through the middle of a pixel, in step with the
            // solid spans.
            joins.emplace_back(leftEdge, yOf(*curve.enters) + 0.5, rightEdge, yOf(*curve.leaves) + 0.5);
        }
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const PixelColumn& column = columns[c];
            const int x = area.left() + column.x;
            // The first column has no column before it to join; its line comes from the left edge
            // instead, if a sample outside the view leads in.
            const bool entered = c == 0 && curve.enters;
            if (entered) {
                joins.emplace_back(leftEdge, yOf(*curve.enters) + 0.5, x + 0.5, yOf(column.first) + 0.5);
            } else if (column.joinsPrevious && c > 0) {
                joins.emplace_back(area.left() + columns[c - 1].x + 0.5, yOf(columns[c - 1].last) + 0.5, x + 0.5,
                                   yOf(column.first) + 0.5);
            }
            const bool leaving = c + 1 == columns.size() && curve.leaves;
            if (leaving) {
                joins.emplace_back(x + 0.5, yOf(column.last) + 0.5, rightEdge, yOf(*curve.leaves) + 0.5);
            }
            // Nothing joins this column on either side, neither a neighbour nor a line to an edge
            // of the view. A single value there would be one pixel, so it becomes a 3 x 3 dot.
            const bool lone = !column.joinsPrevious && !entered && !leaving &&
                              (c + 1 == columns.size() || !columns[c + 1].joinsPrevious);
            if (lone && column.low == column.high) {
                spans.emplace_back(x - 1, yOf(column.low) - 1, 3, 3);
            } else {
                const int top = yOf(column.high);
                // Rows grow downwards, so the high value gives the top. The 1 counts both end
                // rows: from row 40 to row 44 is 5 pixels, and a single value still gets one.
                spans.emplace_back(x, top, 1, yOf(column.low) - top + 1);
            }
        }
        // Keeps a dot in the first or last column from spilling over the strip's side.
        painter.setClipRect(area);
        // With a pen, each span would also get an outline and grow wider than its column.
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRects(spans.data(), static_cast<int>(spans.size()));
        painter.setBrush(Qt::NoBrush);
        // A cosmetic one-pixel pen: smooth lines on the raster engine's fast path.
        QPen pen(colour, 1.0);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.drawLines(joins.data(), static_cast<int>(joins.size()));
        painter.setRenderHint(QPainter::Antialiasing, false);
        // The same painter goes on to the other strips and the time axis, which this clip would
        // cut away.
        painter.setClipping(false);
    }

    // The strip's name and unit in its corner, over a pale ground that keeps it legible.
    const QString title = TitleOf(strip.reading);
    QFont bold = painter.font();
    bold.setBold(true);
    painter.setFont(bold);
    const QFontMetrics boldMetrics(bold);
    const QRect titleBox(area.left() + 4, area.top() + 2, boldMetrics.horizontalAdvance(title) + 6,
                         boldMetrics.height());
    painter.fillRect(titleBox, QColor(255, 255, 255, 210));
    painter.setPen(colour);
    painter.drawText(titleBox, Qt::AlignCenter, title);
    // Back to the widget's font, since the later labels are measured with its metrics.
    painter.setFont(font());
}

void StripChart::PaintCursor(QPainter& painter) const
{
    const QStringList readout = Readout();
    // An empty readout covers no cursor, no strips and no samples, so past this point cursorX_,
    // the sample and the first strip all exist.
    if (readout.isEmpty()) {
        return;
    }
    const SessionSample* sample = SampleNear(TimeAt(*cursorX_));
    // The line stands at the sample's own time, not at the mouse, so it marks the point whose
    // figures are shown.
    const int x = XOf(sample->elapsedMs / 1000.0);
    const QFontMetrics metrics = fontMetrics();
    painter.setPen(QPen(kCursorColour, 1, Qt::DashLine));
    painter.drawLine(x, scene_.strips.front().area.top(), x, scene_.timeAxis.top());
    // A box of text beside the line, on whichever side it fits.
    const auto box = [&](const QString& text, int top, const QColor& colour) {
        const int w = metrics.horizontalAdvance(text) + 8;
        int left = x + 4;
        // Flips to the left of the line when the right side is too narrow: at x = 480 with a
        // 60-pixel box and the plot ending at 520, 484 + 60 is too far, so the box starts at 416.
        if (left + w > scene_.plotRight) {
            left = x - 4 - w;
        }
        const QRect r(left, top, w, metrics.height() + 2);
        painter.fillRect(r, QColor(255, 255, 255, 230));
        painter.setPen(colour);
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        painter.drawText(r, Qt::AlignCenter, text);
    };
    box(readout.front(), scene_.timeAxis.top() + kTickLength, kTextColour);
    for (std::size_t s = 0; s < scene_.strips.size(); ++s) {
        const Strip& strip = scene_.strips[s];
        // Placed below the title in the strip's corner, so that the two do not overlap near the
        // left edge.
        box(readout[static_cast<int>(s) + 1], strip.area.top() + metrics.height() + 6, ColourOf(strip.reading));
    }
}

void StripChart::mouseMoveEvent(QMouseEvent* event)
{
    const int x = static_cast<int>(event->position().x());
    if (dragX_ && view_.Paused()) {
        const double secondsPerPixel = scene_.view.Width() / std::max(scene_.plotRight - scene_.plotLeft, 1);
        // Old position minus new: dragging left moves the view to later times, as if pulling the
        // paper. Ten pixels left at 0.1 s per pixel pan by +1 s. Each event counts from the one
        // before, so dragX_ is moved along.
        const int moved = *dragX_ - x;
        dragX_ = x;
        ChangeView([&] { view_.Pan(moved * secondsPerPixel, NewestS(), SpanS()); });
    }
    // The gaps between strips count as over the plot too, so the cursor does not flicker when
    // crossing them.
    const bool over = !scene_.strips.empty() && x >= scene_.plotLeft && x < scene_.plotRight &&
                      event->position().y() < scene_.timeAxis.top();
    const std::optional<int> cursor = over ? std::optional<int>(x) : std::nullopt;
    if (cursor != cursorX_) {
        cursorX_ = cursor;
        update();
    }
}

void StripChart::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && view_.Paused()) {
        dragX_ = static_cast<int>(event->position().x());
        setCursor(Qt::ClosedHandCursor);
    }
    QWidget::mousePressEvent(event);
}

void StripChart::mouseReleaseEvent(QMouseEvent* event)
{
    // Ends the drag whether or not the view is still paused, since the space bar can resume it
    // while the button is held.
    if (event->button() == Qt::LeftButton) {
        dragX_.reset();
        unsetCursor();
    }
    QWidget::mouseReleaseEvent(event);
}

void StripChart::leaveEvent(QEvent* event)
{
    if (cursorX_) {
        cursorX_.reset();
        update();
    }
    QWidget::leaveEvent(event);
}

void StripChart::wheelEvent(QWheelEvent* event)
{
    // While the plot follows the newest sample the wheel is left to the parent widget.
    if (!view_.Paused() || event->angleDelta().y() == 0) {
        event->ignore();
        return;
    }
    // Qt reports 120 per wheel notch. One notch up gives 0.8, one down 1.25, and a half notch from
    // a finer device about 0.89.
    const double factor = std::pow(kWheelZoomPerNotch, event->angleDelta().y() / 120.0);
    // The time under the pointer, taken from the scene on screen before the view changes.
    const double anchor = TimeAt(static_cast<int>(event->position().x()));
    ChangeView([&] { view_.Zoom(factor, anchor, NewestS(), SpanS()); });
    event->accept();
}

void StripChart::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        TogglePause();
        event->accept();
        return;
    }
    // Other keys, and space with a modifier, go on to the base class, which lets the parent window
    // handle them.
    QWidget::keyPressEvent(event);
}

} // namespace molvex::monitor
