#pragma once
// The monitor window's plot: one strip per shown reading, stacked, each with its own value
// axis in the reading's unit and colour, over one time axis. Curves are drawn from their
// samples reduced to pixel columns, so a long span costs no more than a short one; the
// plot is repainted only when something it shows has changed.
//
// It follows the newest sample until paused (the Pause button or the space bar); paused,
// the wheel zooms the time axis and dragging pans it. The pointer over the strips shows a
// cursor with the time and each reading's value there.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "app/monitor_window/column_reduction.h"
#include "app/monitor_window/nice_ticks.h"
#include "app/monitor_window/session_sample.h"
#include "app/monitor_window/time_view.h"

namespace molvex::monitor {

class StripChart : public QWidget {
public:
    // Plots `samples`, which the owner appends to (ascending in time) and calls Refresh.
    StripChart(const std::vector<SessionSample>& samples, QWidget* parent);

    void SetReadings(const std::vector<Reading>& readings);
    void SetSpanMinutes(int minutes);
    // A new session: following again, nothing seen yet.
    void Reset();
    // Looks at the samples: repaints when what the plot shows has changed.
    void Refresh();

    bool Paused() const { return view_.Paused(); }
    void Pause();
    void Follow();
    void TogglePause();
    // Called when the view is paused or follows again.
    std::function<void()> onPauseChanged;

    // What the plot shows now, for tests and the window.
    TimeRange View() const;
    const std::vector<Reading>& Strips() const { return readings_; }
    QRect StripArea(Reading reading) const; // the strip's plotting area; empty when not shown
    QRect TimeAxisArea() const;
    // The note a strip shows instead of a curve ("no T value yet"); empty when it draws one.
    QString StripNote(Reading reading) const;
    AxisTicks ValueTicks(Reading reading) const;
    AxisTicks TimeTicks() const;
    ReducedCurve Curve(Reading reading) const;
    // The cursor's time and the shown readings' values there; empty without a cursor.
    QStringList CursorReadout() const;
    int Paints() const { return paints_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Strip {
        Reading reading;
        QRect area;
        ReducedCurve curve;
        AxisTicks ticks;
        ValueRange range{0.0, 1.0};
        QString note;
    };
    // Everything a paint draws, worked out once for the current view and size.
    struct Scene {
        TimeRange view;
        std::vector<Strip> strips;
        QRect timeAxis;
        AxisTicks timeTicks;
        int plotLeft = 0;
        int plotRight = 0;
    };
    // What decides the picture: when it is the same, nothing is repainted.
    struct Shown {
        TimeRange view;
        std::size_t firstSample = 0;
        std::size_t endSample = 0;
        bool sampleAfter = false; // the line to it crosses the right edge
        QSize size;
        std::vector<Reading> readings;
        std::array<bool, kReadings.size()> everGiven{};
        bool paused = false;
        bool operator==(const Shown&) const = default;
    };

    double NewestS() const;
    double SpanS() const { return spanMinutes_ * 60.0; }
    Shown WhatIsShown() const;
    void BuildScene();
    const Scene& CurrentScene() const;
    QStringList Readout() const; // of the scene as it stands
    const Strip* StripOf(Reading reading) const;
    double TimeAt(int x) const;
    int XOf(double t) const;
    // The sample nearest the time, if any.
    const SessionSample* SampleNear(double t) const;
    void PaintStrip(class QPainter& painter, const Strip& strip) const;
    void PaintCursor(QPainter& painter) const;
    void ChangeView(const std::function<void()>& change);

    const std::vector<SessionSample>& samples_;
    std::vector<Reading> readings_;
    int spanMinutes_ = 5;
    TimeView view_;
    std::size_t scanned_ = 0; // samples looked at for everGiven_
    std::array<bool, kReadings.size()> everGiven_{};
    Shown shown_;
    Scene scene_;
    bool sceneStale_ = true;
    std::optional<int> cursorX_;
    std::optional<int> dragX_; // where a pan began
    int paints_ = 0;
};

} // namespace molvex::monitor
