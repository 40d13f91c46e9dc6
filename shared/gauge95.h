// TGauge95: a value shown as a row of separate boxes inside an optional one-pixel bevel.
#pragma once

#include "platform/desktop/syscolors.h"

#include <QWidget>

#include <cstdint>

enum TBevelStyle
{
    bsNone = 0,
    bsLowered = 1,
    bsRaised = 2
};

// Docking happens through Qt layouts; a gauge that a layout places should say so here, so
// that its width stays as the layout gives it.
enum TAlign
{
    alNone,
    alTop,
    alBottom,
    alLeft,
    alRight,
    alClient
};

// A promoted widget in .ui files (header "shared/gauge95.h"): uic calls the setters in the
// stored order, e.g. <enum>::clBtnFace</enum> for Color becomes setColor(::clBtnFace).
class TGauge95 : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int BoxCount READ BoxCount WRITE setBoxCount)
    Q_PROPERTY(int BoxWidth READ BoxWidth WRITE setBoxWidth)
    Q_PROPERTY(int MinValue READ MinValue WRITE setMinValue)
    Q_PROPERTY(int MaxValue READ MaxValue WRITE setMaxValue)
    Q_PROPERTY(int Progress READ Progress WRITE setProgress)
    Q_PROPERTY(bool ParentColor READ ParentColor WRITE setParentColor)

public:
    explicit TGauge95(QWidget *parent = nullptr);

    // Turned on by a form around its setupUi(): while any such scope lives, SetBounds takes
    // the requested size as it is, so gauges come up with their designed sizes.
    class FormLoading
    {
    public:
        FormLoading() { ++s_loading; }
        ~FormLoading() { --s_loading; }
        FormLoading(const FormLoading &) = delete;
        FormLoading &operator=(const FormLoading &) = delete;
    };
    static bool formLoading() { return s_loading > 0; }

    TAlign Align() const { return m_align; }
    void setAlign(TAlign align) { m_align = align; }
    TBevelStyle BevelStyle() const { return m_bevelStyle; }
    void setBevelStyle(TBevelStyle style);
    TColor BoxColor() const { return m_boxColor; }
    void setBoxColor(TColor color);
    int BoxCount() const { return m_boxCount; }
    void setBoxCount(int count);
    int BoxWidth() const { return m_boxWidth; }
    void setBoxWidth(int width);
    // Setting a colour of its own ends the parent's colour, as it did in the old library.
    TColor Color() const { return m_color; }
    void setColor(TColor color);
    bool ParentColor() const { return m_parentColor; }
    void setParentColor(bool parentColor);
    int MinValue() const { return m_minValue; }
    void setMinValue(int value);
    int MaxValue() const { return m_maxValue; }
    void setMaxValue(int value);
    int Progress() const { return m_progress; }
    void setProgress(int value);

    // Position and size with the size rule: the box count follows the width.
    void SetBounds(int left, int top, int width, int height);
    void setWidth(int width) { SetBounds(x(), y(), width, height()); }
    void setHeight(int height) { SetBounds(x(), y(), width(), height); }

    // How many boxes the current value lights.
    int litBoxCount() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int bevelAllowance() const;
    void resizeToBoxes();

    static inline int s_loading = 0;

    TAlign m_align = alNone;
    TBevelStyle m_bevelStyle = bsLowered;
    TColor m_boxColor = clHighlight;
    std::int16_t m_boxCount = 20;
    std::int16_t m_boxWidth = 12;
    TColor m_color = clWindow;
    bool m_parentColor = true;
    std::int32_t m_minValue = 0;
    std::int32_t m_maxValue = 100;
    std::int32_t m_progress = 0;
};
