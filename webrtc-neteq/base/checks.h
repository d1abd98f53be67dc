/**
 * @file checks.h  Fatal checks of the jitter buffer
 *
 * A broken invariant stops the process: the report goes to standard error
 * in a fixed layout and the process aborts. Checks are always on.
 */
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace orkiv::neteq
{

/** Prints the fatal-error report for @p what and aborts. */
[[noreturn]] void FatalError(const char *file, int line, const char *what);

/** The same with a detail line (values of a failed comparison). */
[[noreturn]] void FatalErrorDetail(const char *file, int line, const char *what,
				   const std::string &detail);

/** Text of a value for the detail of a failed comparison. */
template <typename T> std::string CheckValueText(const T &v)
{
	if constexpr (std::is_integral_v<T>) {
		if constexpr (std::is_signed_v<T>)
			return std::to_string(static_cast<long long>(v));
		else
			return std::to_string(
			    static_cast<unsigned long long>(v));
	} else if constexpr (std::is_floating_point_v<T>) {
		return std::to_string(v);
	} else {
		return "?";
	}
}

namespace check_internal
{
template <typename A, typename B> bool Le(const A &a, const B &b)
{
	if constexpr (std::is_integral_v<A> && std::is_integral_v<B>)
		return std::cmp_less_equal(a, b);
	else
		return a <= b;
}
template <typename A, typename B> bool Lt(const A &a, const B &b)
{
	if constexpr (std::is_integral_v<A> && std::is_integral_v<B>)
		return std::cmp_less(a, b);
	else
		return a < b;
}
template <typename A, typename B> bool Eq(const A &a, const B &b)
{
	if constexpr (std::is_integral_v<A> && std::is_integral_v<B>)
		return std::cmp_equal(a, b);
	else
		return a == b;
}
} // namespace check_internal

} // namespace orkiv::neteq

#define NQ_CHECK(cond)                                                         \
	do {                                                                   \
		if (!(cond))                                                   \
			::orkiv::neteq::FatalError(__FILE__, __LINE__, #cond); \
	} while (0)

#define NQ_CHECK_OP_(fn, op, a, b)                                             \
	do {                                                                   \
		const auto &nq_a_ = (a);                                       \
		const auto &nq_b_ = (b);                                       \
		if (!::orkiv::neteq::check_internal::fn(nq_a_, nq_b_))         \
			::orkiv::neteq::FatalErrorDetail(                      \
			    __FILE__, __LINE__, #a " " op " " #b,              \
			    ::orkiv::neteq::CheckValueText(nq_a_) + " vs. " +  \
				::orkiv::neteq::CheckValueText(nq_b_));        \
	} while (0)

#define NQ_CHECK_LE(a, b) NQ_CHECK_OP_(Le, "<=", a, b)
#define NQ_CHECK_LT(a, b) NQ_CHECK_OP_(Lt, "<", a, b)
#define NQ_CHECK_GE(a, b) NQ_CHECK_OP_(Le, ">=", b, a)
#define NQ_CHECK_GT(a, b) NQ_CHECK_OP_(Lt, ">", b, a)
#define NQ_CHECK_EQ(a, b) NQ_CHECK_OP_(Eq, "==", a, b)

/** Fatal unless @p a is a whole multiple of @p b (both integers). */
#define NQ_CHECK_DIVISIBLE(a, b)                                               \
	do {                                                                   \
		const auto nq_a_ = (a);                                        \
		const auto nq_b_ = (b);                                        \
		if (nq_b_ == 0 || nq_a_ % nq_b_ != 0)                          \
			::orkiv::neteq::FatalErrorDetail(                      \
			    __FILE__, __LINE__, "a % b == 0",                  \
			    ::orkiv::neteq::CheckValueText(nq_a_) +            \
				" is not evenly divisible by " +               \
				::orkiv::neteq::CheckValueText(nq_b_));        \
	} while (0)

#define NQ_NOTREACHED()                                                        \
	::orkiv::neteq::FatalError(__FILE__, __LINE__,                         \
				   "Unreachable code reached")
