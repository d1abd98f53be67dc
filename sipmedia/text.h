/**
 * @file text.h  Small text helpers libre does not have
 *
 * Any thread: pure functions.
 */
#pragma once

/**
 * Value of one hexadecimal digit
 *
 * @param c  Character ('0'-'9', 'a'-'f', 'A'-'F')
 *
 * @return 0 to 15, or -1 when c is not a hexadecimal digit
 */
static inline int hex_digit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}
