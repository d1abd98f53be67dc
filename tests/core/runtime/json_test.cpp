/**
 * @file json_test.cpp  Strict JSON decoding and number-exact encoding
 */
#include <gtest/gtest.h>
#include <string>
#include "runtime/json.h"


// Decodes JSON texts and encodes them again, comparing error codes, text and entry types. Tests
// reach the decoder through the helper below, which passes 16 as its size argument and limits
// nesting to 8 levels by default, then inspect the odict or print it with encode(). A decoded
// object belongs to the caller and is released with mem_deref(); a refused text must leave the
// pointer NULL. The test with broken UTF-8 builds its object by hand, since the decoder refuses
// such bytes.
static int decode(const std::string &text, struct odict **op,
		  unsigned depth = 8)
{
	return json_decode_object(op, text.data(), text.size(), 16, depth);
}


static std::string encode(const struct odict *o)
{
	char *s = NULL;

	EXPECT_EQ(0, json_encode_text(&s, o));
	// EXPECT_EQ records a failed encode but carries on, so a NULL text is turned into an empty
	// string here; building a std::string from NULL is undefined.
	std::string r = s ? s : "";
	mem_deref(s);
	return r;
}


static std::string roundtrip(const std::string &text)
{
	struct odict *o = NULL;

	// The word returned on failure cannot match an expected text, since those begin with a brace.
	if (decode(text, &o))
		return "error";

	std::string r = encode(o);
	mem_deref(o);
	return r;
}


TEST(Json, RefusesWhatTheProtocolRefuses)
{
	static const struct {
		const char *text;
		int err;
	} cases[] = {
		{"", EBADMSG},
		{"[1,2]", EBADMSG},                  /* top-level array */
		{"\"text\"", EBADMSG},
		{"{\"a\":1,}", EBADMSG},             /* trailing comma */
		{"{\"a\":[1,2,]}", EBADMSG},
		{"{\"a\":1,\"a\":2}", EBADMSG},      /* duplicate member */
		{"{\"a\":1} x", EBADMSG},            /* trailing text */
		{"{\"a\":\"\\u0000\"}", EBADMSG},    /* NUL in a text */
		{"{\"a\":\"\\ud800\"}", EBADMSG},    /* lone surrogate */
		{"{\"a\":\"\x01\"}", EBADMSG},       /* raw control char */
		{"{\"a\":\"\xc0\xaf\"}", EBADMSG},   /* overlong UTF-8 */
		{"{\"a\":\"\xff\"}", EBADMSG},
		{"{\"a\":01}", EBADMSG},             /* leading zero */
		{"{\"a\":1.}", EBADMSG},
		{"{\"a\":1e400}", EBADMSG},          /* not finite */
		{"{\"a\":NaN}", EBADMSG},
		{"{\"a\":tru}", EBADMSG},
		{"{'a':1}", EBADMSG},
		{"{\"a\":{\"b\":{\"c\":{\"d\":{\"e\":{\"f\":{\"g\":"
		 "[{}]}}}}}}}}", EOVERFLOW},          /* 9 levels */
	};

	for (const auto &c : cases) {
		struct odict *o = NULL;

		EXPECT_EQ(c.err, decode(c.text, &o)) << c.text;
		// A refusal must not hand out a half-built object, which the caller would leak.
		EXPECT_EQ(nullptr, o) << c.text;
	}

	struct odict *o = NULL;
	// Arrays count as levels too: seven objects, from the outer one to the value of "f", plus the
	// array in "g" make 8. The refused text above has one more object inside that array.
	EXPECT_EQ(0, decode("{\"a\":{\"b\":{\"c\":{\"d\":{\"e\":{\"f\":"
			    "{\"g\":[1]}}}}}}}", &o));   /* 8 levels */
	mem_deref(o);
}


/* A member name given twice is refused wherever it stands in an object
   of many members, also past the first ones the object's own table
   checks; an object of distinct names keeps them all, in order */
TEST(Json, DuplicateNamesInLargeObjects)
{
	enum { N = 5000 };
	static const struct {
		int first, second;   /* the positions of the same name */
	} dups[] = {
		{0, 1}, {0, 15}, {3, 16}, {15, 16}, {0, 17}, {16, 17},
		{20, 4999}, {0, 4999}, {4998, 4999},
	};
	// Member i is named "k" plus its position, except that position dup_to repeats the name of
	// dup_from: {3, 16} makes member 16 read "k3":16. With -1 for both, no position matches and
	// the names stay distinct.
	auto object = [](int dup_from, int dup_to) {
		std::string s = "{\"x\":{";

		for (int i = 0; i < N; i++) {
			const int k = i == dup_to ? dup_from : i;

			s += (i ? ",\"k" : "\"k") + std::to_string(k) +
				"\":" + std::to_string(i);
		}
		return s + "}}";
	};

	for (const auto &d : dups) {
		struct odict *o = NULL;

		EXPECT_EQ(EBADMSG, decode(object(d.first, d.second), &o, 4))
			<< d.first << " and " << d.second;
		EXPECT_EQ(nullptr, o);
	}

	struct odict *o = NULL;
	ASSERT_EQ(0, decode(object(-1, -1), &o, 4));
	const struct odict_entry *x = odict_get_type(o, ODICT_OBJECT, "x");
	ASSERT_NE(nullptr, x);
	EXPECT_EQ((size_t)N, odict_count(x->u.odict, false));
	int i = 0;
	// Walks the list itself instead of looking names up, because a lookup would not show a change
	// of order.
	for (const struct le *le = x->u.odict->lst.head; le; le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;

		EXPECT_EQ("k" + std::to_string(i), e->key);
		EXPECT_EQ(i, e->u.integer);
		++i;
	}
	mem_deref(o);
}


TEST(Json, NumbersAndTextsRoundTrip)
{
	// The output may be spelled differently from the input, but the kind of value must hold: 900.0
	// keeps its ".0", without which it would decode as an integer the next time. Escaped letters
	// come back as raw UTF-8, while control characters stay escaped.
	static const struct {
		const char *in;
		const char *out;
	} cases[] = {
		{"{\"n\":9223372036854775807}", "{\"n\":9223372036854775807}"},
		{"{\"n\":-9223372036854775808}",
		 "{\"n\":-9223372036854775808}"},
		/* beyond 64 bits: a number, not a wrapped integer */
		{"{\"n\":18446744073709551616}",
		 "{\"n\":18446744073709551616.0}"},
		{"{\"n\":0.1}", "{\"n\":0.1}"},
		{"{\"n\":900.5}", "{\"n\":900.5}"},
		{"{\"n\":900.0}", "{\"n\":900.0}"},
		{"{\"n\":1e300}", "{\"n\":1e+300}"},
		{"{\"n\":-2.5e-8}", "{\"n\":-2.5e-08}"},
		{"{\"n\":0.30000000000000004}",
		 "{\"n\":0.30000000000000004}"},
		{"{\"s\":\"a\\\"b\\\\c\\n\\t\\u0001\"}",
		 "{\"s\":\"a\\\"b\\\\c\\n\\t\\u0001\"}"},
		{"{\"s\":\"\\u00e9\\ud83d\\ude00/\"}",
		 "{\"s\":\"\xc3\xa9\xf0\x9f\x98\x80/\"}"},
		{" { \"a\" : [ 1 , true , null , { } , [ ] ] } ",
		 "{\"a\":[1,true,null,{},[]]}"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(c.out, roundtrip(c.in)) << c.in;
}


TEST(Json, BrokenUtf8FromOutsideIsReplaced)
{
	struct odict *o = NULL;

	ASSERT_EQ(0, odict_alloc(&o, 4));
	ASSERT_EQ(0, odict_entry_add(o, "msg", ODICT_STRING,
				     "a\xff b\xc3 \xe2\x82 ok \xc3\xa9\xf0\x9f\x98\x80"));
	// The lone \xff and \xc3 give one replacement each, the cut-off pair \xe2\x82 gives two, one
	// per byte, and the complete sequences at the end pass unchanged.
	EXPECT_EQ("{\"msg\":\"a\\ufffd b\\ufffd \\ufffd\\ufffd ok "
		  "\xc3\xa9\xf0\x9f\x98\x80\"}", encode(o));
	mem_deref(o);
}


TEST(Json, TypesAreKept)
{
	struct odict *o = NULL;

	ASSERT_EQ(0, decode("{\"i\":5,\"d\":5.0,\"b\":false,\"z\":null,"
			    "\"a\":[\"x\"],\"o\":{}}", &o));

	EXPECT_EQ(ODICT_INT, odict_lookup(o, "i")->type);
	EXPECT_EQ(ODICT_DOUBLE, odict_lookup(o, "d")->type);
	EXPECT_EQ(ODICT_BOOL, odict_lookup(o, "b")->type);
	EXPECT_EQ(ODICT_NULL, odict_lookup(o, "z")->type);
	EXPECT_EQ(ODICT_ARRAY, odict_lookup(o, "a")->type);
	EXPECT_EQ(ODICT_OBJECT, odict_lookup(o, "o")->type);

	mem_deref(o);
}


TEST(Json, CopySharesNestedValuesAndKeepsOrder)
{
	struct odict *o = NULL, *c = NULL;

	ASSERT_EQ(0, decode("{\"z\":1,\"a\":{\"k\":\"v\"},\"m\":[1,2],"
			    "\"d\":2.5,\"t\":\"x\",\"b\":true,\"n\":null}",
			    &o));
	ASSERT_EQ(0, json_copy(&c, o));

	EXPECT_EQ(encode(o), encode(c));
	// The same pointer in both objects shows that the nested object is shared, so a change made in
	// it through one would show in the other.
	EXPECT_EQ(odict_lookup(o, "a")->u.odict,
		  odict_lookup(c, "a")->u.odict);

	// The original goes first: the copy must hold its own reference to the nested values, or the
	// encode below would read freed memory.
	mem_deref(o);
	EXPECT_EQ("{\"z\":1,\"a\":{\"k\":\"v\"},\"m\":[1,2],\"d\":2.5,"
		  "\"t\":\"x\",\"b\":true,\"n\":null}", encode(c));
	mem_deref(c);
}
