/**
 * @file bench_step_clock.h  The animations' clock of a frame benchmark,
 * moved by hand one 16 ms frame at a time.
 */
#pragma once

#include <QAnimationDriver>

class StepDriver : public QAnimationDriver
{
public:
	/** Move the clock by one frame [16 ms] and run the animations. */
	void step()
	{
		m_time += 16;
		advance();
	}
	qint64 elapsed() const override { return m_time; }

private:
	qint64 m_time = 0;
};
