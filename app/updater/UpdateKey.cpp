/**
 * @file UpdateKey.cpp  Whether an update-signature public key can be trusted
 * at all: a canonical encoding of a curve point whose order is the large
 * prime of the Ed25519 group.
 *
 * A key of small order (the identity, the points of order 2, 4 and 8) lets a
 * fixed signature verify for a good share of all texts, so such a key is
 * refused before any verification. The point is decoded as the Ed25519
 * definition says and [L]A is computed in extended coordinates with
 * OpenSSL's big numbers; only a key with [L]A the neutral point and A not
 * the neutral point is usable. That also turns away points with a small-order
 * part mixed in, which no honest key generation produces.
 */
#include "UpdateKey.h"

#include <openssl/bn.h>

#include <array>
#include <memory>

namespace {

struct BnCtxFree
{
	void operator()(BN_CTX *c) const { BN_CTX_free(c); }
};
struct BnFree
{
	void operator()(BIGNUM *b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn bn() { return Bn(BN_new()); }

Bn bnHex(const char *hex)
{
	BIGNUM *b = nullptr;
	BN_hex2bn(&b, hex);
	return Bn(b);
}

/* The curve's constants and a context, built once per check. */
struct Field
{
	BN_CTX *ctx;
	Bn p = bnHex("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed");
	Bn d = bnHex("52036cee2b6ffe738cc740797779e89800700a4d4141d8ab75eb4dca135978a3");
	Bn d2 = bnHex("2406d9dc56dffce7198e80f2eef3d13000e0149a8283b156ebd69b9426b2f159");
	Bn sqrtM1 = bnHex("2b8324804fc1df0b2b4d00993dfbd7a72f431806ad2fe478c4ee1b274a0ea0b0");
	Bn order = bnHex("1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ed");

	bool mul(BIGNUM *r, const BIGNUM *a, const BIGNUM *b) { return BN_mod_mul(r, a, b, p.get(), ctx) == 1; }
	bool add(BIGNUM *r, const BIGNUM *a, const BIGNUM *b) { return BN_mod_add(r, a, b, p.get(), ctx) == 1; }
	bool sub(BIGNUM *r, const BIGNUM *a, const BIGNUM *b) { return BN_mod_sub(r, a, b, p.get(), ctx) == 1; }
};

/* A point in extended coordinates: x = X/Z, y = Y/Z, x·y = T/Z. */
struct Point
{
	Bn x = bn(), y = bn(), z = bn(), t = bn();
	bool valid() const { return x && y && z && t; }
};

/* The unified addition of the twisted Edwards curve with a = -1; it also
 * doubles. */
bool pointAdd(Field &f, Point &r, const Point &p, const Point &q)
{
	Bn a = bn(), b = bn(), c = bn(), dd = bn(), e = bn(), g = bn(), h = bn(), u = bn(), v = bn(), ff = bn();
	if (!a || !b || !c || !dd || !e || !g || !h || !u || !v || !ff)
		return false;
	bool ok = f.sub(u.get(), p.y.get(), p.x.get()) && f.sub(v.get(), q.y.get(), q.x.get()) &&
		  f.mul(a.get(), u.get(), v.get()) && f.add(u.get(), p.y.get(), p.x.get()) &&
		  f.add(v.get(), q.y.get(), q.x.get()) && f.mul(b.get(), u.get(), v.get()) &&
		  f.mul(u.get(), p.t.get(), q.t.get()) && f.mul(c.get(), u.get(), f.d2.get()) &&
		  f.mul(u.get(), p.z.get(), q.z.get()) && f.add(dd.get(), u.get(), u.get()) &&
		  f.sub(e.get(), b.get(), a.get()) && f.sub(ff.get(), dd.get(), c.get()) &&
		  f.add(g.get(), dd.get(), c.get()) && f.add(h.get(), b.get(), a.get());
	return ok && f.mul(r.x.get(), e.get(), ff.get()) && f.mul(r.y.get(), g.get(), h.get()) &&
	       f.mul(r.t.get(), e.get(), h.get()) && f.mul(r.z.get(), ff.get(), g.get());
}

bool copyPoint(Point &to, const Point &from)
{
	return BN_copy(to.x.get(), from.x.get()) && BN_copy(to.y.get(), from.y.get()) &&
	       BN_copy(to.z.get(), from.z.get()) && BN_copy(to.t.get(), from.t.get());
}

/* Decoding of a 32-byte point; false for a non-canonical y, a y without an
 * x on the curve, and the sign bit set on x = 0. */
bool decode(Field &f, const unsigned char *key, Point &out)
{
	std::array<unsigned char, 32> le{};
	for (size_t i = 0; i < le.size(); ++i)
		le[i] = key[i];
	const bool sign = (le[31] & 0x80) != 0;
	le[31] &= 0x7f;
	Bn y(BN_lebin2bn(le.data(), int(le.size()), nullptr));
	if (!y || BN_cmp(y.get(), f.p.get()) >= 0)
		return false;
	Bn one = bn(), y2 = bn(), u = bn(), v = bn(), v3 = bn(), v7 = bn(), w = bn(), x = bn(), e = bn(), chk = bn();
	if (!one || !y2 || !u || !v || !v3 || !v7 || !w || !x || !e || !chk || !BN_one(one.get()))
		return false;
	/* x² = (y² - 1) / (d·y² + 1); x = u·v³·(u·v⁷)^((p-5)/8). */
	if (!(f.mul(y2.get(), y.get(), y.get()) && f.sub(u.get(), y2.get(), one.get()) &&
	      f.mul(v.get(), f.d.get(), y2.get()) && f.add(v.get(), v.get(), one.get()) &&
	      f.mul(v3.get(), v.get(), v.get()) && f.mul(v3.get(), v3.get(), v.get()) &&
	      f.mul(v7.get(), v3.get(), v3.get()) && f.mul(v7.get(), v7.get(), v.get()) &&
	      f.mul(w.get(), u.get(), v7.get()) && BN_copy(e.get(), f.p.get()) && BN_sub_word(e.get(), 5) &&
	      BN_rshift(e.get(), e.get(), 3) && BN_mod_exp(x.get(), w.get(), e.get(), f.p.get(), f.ctx) &&
	      f.mul(x.get(), x.get(), v3.get()) && f.mul(x.get(), x.get(), u.get())))
		return false;
	/* v·x² against u and -u. */
	if (!(f.mul(chk.get(), x.get(), x.get()) && f.mul(chk.get(), chk.get(), v.get())))
		return false;
	if (BN_cmp(chk.get(), u.get()) != 0) {
		Bn minusU = bn();
		if (!minusU || !f.sub(minusU.get(), f.p.get(), u.get()) || BN_cmp(chk.get(), minusU.get()) != 0)
			return false;
		if (!f.mul(x.get(), x.get(), f.sqrtM1.get()))
			return false;
	}
	if (BN_is_zero(x.get()) && sign)
		return false;
	if (BN_is_odd(x.get()) != sign && !BN_sub(x.get(), f.p.get(), x.get()))
		return false;
	return BN_copy(out.x.get(), x.get()) && BN_copy(out.y.get(), y.get()) && BN_one(out.z.get()) &&
	       f.mul(out.t.get(), x.get(), y.get());
}

bool isNeutral(Field &f, const Point &q)
{
	/* x = 0 and y = 1: X = 0 and Y = Z. */
	Bn diff = bn();
	return diff && BN_is_zero(q.x.get()) && f.sub(diff.get(), q.y.get(), q.z.get()) && BN_is_zero(diff.get());
}

}

bool updateKeyUsable(const unsigned char *key, size_t len)
{
	if (!key || len != 32)
		return false;
	std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
	if (!ctx)
		return false;
	Field f{ctx.get()};
	Point a;
	if (!a.valid() || !decode(f, key, a) || isNeutral(f, a))
		return false;
	/* [L]A by double and add, from the top bit of L down. */
	Point acc, next;
	if (!acc.valid() || !next.valid() || !BN_one(acc.y.get()) || !BN_one(acc.z.get()))
		return false;
	BN_zero(acc.x.get());
	BN_zero(acc.t.get());
	for (int bit = BN_num_bits(f.order.get()) - 1; bit >= 0; --bit) {
		if (!pointAdd(f, next, acc, acc) || !copyPoint(acc, next))
			return false;
		if (BN_is_bit_set(f.order.get(), bit) && (!pointAdd(f, next, acc, a) || !copyPoint(acc, next)))
			return false;
	}
	return isNeutral(f, acc);
}
