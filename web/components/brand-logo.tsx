import { cn } from "@/lib/cn";

type BrandLogoProps = {
  alt?: string;
  size?: number;
  priority?: boolean;
  className?: string;
  imageClassName?: string;
};

export function BrandLogo({ alt = "Marvento logo", size = 40, priority = false, className, imageClassName }: BrandLogoProps) {
  return (
    <span className={cn("inline-flex shrink-0 overflow-hidden", className)} style={{ width: size, height: size }}>
      {/* Served as it is, not resized: the export has no image optimiser. */}
      {/* eslint-disable-next-line @next/next/no-img-element */}
      <img
        src="/marvento-logo.png"
        alt={alt}
        width={size}
        height={size}
        loading={priority ? "eager" : "lazy"}
        fetchPriority={priority ? "high" : undefined}
        decoding="async"
        className={cn("h-full w-full object-contain", imageClassName)}
      />
    </span>
  );
}
