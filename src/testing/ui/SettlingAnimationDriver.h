// An animation clock that only moves when told to, so that loading QML under test or for a
// screenshot gives the same picture every time: running animations either stay where they are or
// jump to their end, never somewhere in between by chance.
#pragma once

#include <QAnimationDriver>

namespace cvl::ui::testing {

class SettlingAnimationDriver : public QAnimationDriver
{
    Q_OBJECT

public:
    explicit SettlingAnimationDriver(QObject* parent = nullptr);

    [[nodiscard]] qint64 elapsed() const override;

    /// Moves the animation clock on by `milliseconds` and updates every running animation.
    void advanceBy(qint64 milliseconds);

    /// Moves the clock far enough that every finite animation has ended.
    void settle();

protected:
    void start() override;

private:
    qint64 m_elapsed = 0;
};

} // namespace cvl::ui::testing
