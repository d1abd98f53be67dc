/**
 * @file ref_count.h  Intrusive reference counting
 *
 * `RefCounted<T>` gives a class a thread-safe reference count; `RefPtr<T>`
 * holds one reference. The object is deleted when the last reference goes.
 */
#pragma once

#include <atomic>
#include <utility>

namespace orkiv::neteq
{

/** Result of dropping a reference. */
enum class RefCountReleaseStatus { kDroppedLastRef, kOtherRefsRemained };

class RefCountInterface
{
      public:
	virtual void AddRef() const = 0;
	virtual RefCountReleaseStatus Release() const = 0;

      protected:
	virtual ~RefCountInterface() = default;
};

/** Mix-in: derive the final class as RefCounted<Base>. */
template <typename T> class RefCounted : public T
{
      public:
	template <typename... Args>
	explicit RefCounted(Args &&...args) : T(std::forward<Args>(args)...)
	{
	}

	void AddRef() const override
	{
		count_.fetch_add(1, std::memory_order_relaxed);
	}

	RefCountReleaseStatus Release() const override
	{
		if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
			delete this;
			return RefCountReleaseStatus::kDroppedLastRef;
		}
		return RefCountReleaseStatus::kOtherRefsRemained;
	}

	/** True while exactly one reference is held (test and debug use). */
	bool HasOneRef() const
	{
		return count_.load(std::memory_order_acquire) == 1;
	}

      protected:
	~RefCounted() override = default;

      private:
	mutable std::atomic<int> count_{0};
};

/** One counted reference to a `RefCountInterface` object. */
template <typename T> class RefPtr
{
      public:
	RefPtr() = default;
	RefPtr(std::nullptr_t) {}
	RefPtr(T *p) : ptr_(p)
	{
		if (ptr_)
			ptr_->AddRef();
	}
	RefPtr(const RefPtr &o) : RefPtr(o.ptr_) {}
	template <typename U>
	RefPtr(const RefPtr<U> &o) : RefPtr(static_cast<T *>(o.get()))
	{
	}
	RefPtr(RefPtr &&o) noexcept : ptr_(std::exchange(o.ptr_, nullptr)) {}
	~RefPtr()
	{
		if (ptr_)
			ptr_->Release();
	}

	RefPtr &operator=(RefPtr o) noexcept
	{
		std::swap(ptr_, o.ptr_);
		return *this;
	}

	T *get() const
	{
		return ptr_;
	}
	T *operator->() const
	{
		return ptr_;
	}
	T &operator*() const
	{
		return *ptr_;
	}
	explicit operator bool() const
	{
		return ptr_ != nullptr;
	}
	bool operator==(const RefPtr &o) const
	{
		return ptr_ == o.ptr_;
	}

      private:
	T *ptr_ = nullptr;
};

/** Creates a reference-counted T and returns the first reference. */
template <typename T, typename... Args> RefPtr<T> MakeRefCounted(Args &&...args)
{
	return RefPtr<T>(new RefCounted<T>(std::forward<Args>(args)...));
}

} // namespace orkiv::neteq
