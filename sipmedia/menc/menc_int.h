/**
 * @file menc_int.h  Media encryption, private
 */
#pragma once

struct tls *menc_tls(void);
