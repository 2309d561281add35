// The component kit: thin wrappers over Radix, sonner and lucide, themed through the colour
// roles in styles/index.css. Nothing here imports application code.
export { cx } from './cx';
export type { ClassValue } from './cx';
export { Button, buttonClasses, buttonVariants, buttonSizes } from './button';
export type { ButtonProps, ButtonVariant, ButtonSize } from './button';
export { Input, fieldClasses } from './input';
export { Textarea } from './textarea';
export { Label } from './label';
export { Field } from './field';
export type { FieldProps } from './field';
export { Checkbox, checkboxClasses } from './checkbox';
export { Spinner } from './spinner';
export { Skeleton } from './skeleton';
export { Dialog, DialogTrigger, DialogClose, DialogContent, DialogHeader, DialogFooter, DialogTitle, DialogDescription } from './dialog';
export type { DialogContentProps, DialogSize } from './dialog';
export { Select, SelectGroup, SelectValue, SelectTrigger, SelectContent, SelectItem, SelectLabel, SelectSeparator } from './select';
export type { SelectTriggerSize } from './select';
export {
  DropdownMenu,
  DropdownMenuTrigger,
  DropdownMenuGroup,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
} from './dropdown-menu';
export type { DropdownMenuItemVariant } from './dropdown-menu';
export { Popover, PopoverTrigger, PopoverAnchor, PopoverContent } from './popover';
export { Tooltip, TooltipProvider, TooltipRoot, TooltipTrigger, TooltipContent } from './tooltip';
export type { TooltipProps } from './tooltip';
export { Toaster, toast } from './toaster';
export type { ToasterProps, ToasterTheme } from './toaster';
export { Badge, badgeVariants } from './badge';
export type { BadgeProps, BadgeVariant } from './badge';
export { Switch } from './switch';
export { Tabs, TabsList, TabsTrigger, TabsContent } from './tabs';
export { Table, TableHeader, TableBody, TableFooter, TableRow, TableHead, TableCell, TableCaption } from './table';
export type { TableAlign } from './table';
export { Progress, progressPercent, progressTones } from './progress';
export type { ProgressProps, ProgressTone } from './progress';
export { BarRow } from './bar-row';
export type { BarRowProps } from './bar-row';
export { DateField, dayToText, textToDay } from './date-field';
export type { DateFieldProps, Day } from './date-field';
